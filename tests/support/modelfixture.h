#pragma once

#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "model/idbparamcontainer.h"
#include "modelschema.h"
#include "testdb.h"

#include <QList>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

// What tests of objects registered with the application share: a database of the model
// schema on the test server, debug logs kept in a folder of the test's own, and the objects
// a test function made, deleted after it together with those the application registered.
struct ModelFixture
{
    // Empty when all went well, else what failed.
    QString setUp(const QString &testName)
    {
        if (!dir.isValid())
            return QStringLiteral("no temporary folder");
        programDirPath() = dir.path();
        setDebugLogDbNameOverride(testName);
        db.reset(new TestDatabase(testName));
        if (!db->create() || !createModelSchema(*db))
            return db->lastAdminError();
        return QString();
    }

    // The program-wide objects (settings, event levels) outlive the test functions.
    void deleteObjects(IVeltoApplication *app)
    {
        app->forEachObject([this](IDBParamContainer *object) {
            if (!object->isSingleInstance())
                owned.append(object);
        });
        app->clearObjects();
        for (const QPointer<QObject> &object : qAsConst(owned))
            delete object.data();
        owned.clear();
    }

    void tearDown()
    {
        closeDebugLogs();
        setDebugLogDbNameOverride(QString(), false);
        db.reset();
    }

    std::unique_ptr<TestDatabase> db;
    QTemporaryDir dir;
    QList<QPointer<QObject>> owned;
};
