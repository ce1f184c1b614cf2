#pragma once

#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "db/dbconnector.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "heldclock.h"
#include "modelfixture.h"
#include "users/user.h"

#include "graphs/forms/graphform.h"
#include "graphs/seriesrecord.h"

#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <ctime>
#include <memory>

// What the report tests share: a fixed zone (Moscow, no daylight saving) and the Russian
// locale the program runs in, the clock held at 7 March 2025 08:05 local, the administrator
// logged in, channels of the test database with their stored history, and graphs of them.
struct ReportFixture
{
    // From initMain: before anything reads the local time.
    static void fixZone()
    {
        qputenv("TZ", "Europe/Moscow");
        tzset();
    }

    static QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    }
    static QDateTime start() { return at(2025, 3, 7, 8, 5); }

    QString setUp(const QString &testName)
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const QString failed = model.setUp(testName);
        if (!failed.isEmpty())
            return failed;
        if (!model.db->openConnector())
            return QStringLiteral("no connection to the test database");
        AnonimousUser::registerGuest();
        AdminUser::ensureAdmin(QStringLiteral("00000"));
        clock = std::make_unique<HeldClock>(start());
        return QString();
    }

    // Per test function: the cache runs, the administrator is logged in, no history.
    bool begin()
    {
        forgetChannelValueIds();
        DBConnector::instance()->setConnected(true);
        CacheProcessor::start();
        return AdminUser::instance()->login(QStringLiteral("00000"))
            && model.db->adminExec(QStringLiteral("DELETE FROM channelvalues"));
    }

    void end(IVeltoApplication *app)
    {
        CacheProcessor::stop();
        model.deleteObjects(app);
        clock->set(start());
    }

    void tearDown()
    {
        User::logout();
        clock.reset();
        model.tearDown();
    }

    // A channel of the kind with its serial and the device range 10..30 and warning range
    // 15..25 of its unit.
    IChannel *channel(IVeltoApplication *app, const char *type, const QString &name,
                      const QString &serial = QString())
    {
        auto *made = dynamic_cast<IChannel *>(app->createObject(QLatin1String(type)));
        if (!made)
            return nullptr;
        made->setName(name);
        if (!serial.isEmpty())
            made->setSensorIdStr(serial);
        if (IVeltoRangeSetup *range = made->getRangeSetup()) {
            range->setMinRangeDevice(1000);
            range->setMaxRangeDevice(3000);
            range->setMinWarning(1500);
            range->setMaxWarning(2500);
        }
        return made;
    }

    GraphModel *graph(IVeltoApplication *app, const QString &name,
                      const QList<IChannel *> &channels)
    {
        auto *made = qobject_cast<GraphModel *>(app->createObject(QStringLiteral("graph")));
        if (!made)
            return nullptr;
        made->setGraphName(name);
        for (IChannel *c : channels)
            made->createSeriesQuietly(c->getId(), nullptr);
        return made;
    }

    // Stored values of the channel: (time, value in hundredths), in one statement.
    bool store(int channelId, const QList<QPair<QDateTime, int>> &points)
    {
        for (int first = 0; first < points.size(); first += 5000) {
            QStringList marks;
            QVariantList bound;
            for (int i = first; i < std::min(int(points.size()), first + 5000); ++i) {
                marks << QStringLiteral("(?, ?, ?, ?)");
                bound << channelId << nextValueId++ << points.at(i).first << points.at(i).second;
            }
            if (!model.db->adminExec(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, "
                                                    "newValue) VALUES ")
                                         + marks.join(QLatin1Char(',')),
                                     bound))
                return false;
        }
        return true;
    }

    // A value every step seconds over [from, to]: base plus the index times slope,
    // hundredths.
    bool storeRamp(int channelId, const QDateTime &from, const QDateTime &to, int step, int base,
                   int slope)
    {
        QList<QPair<QDateTime, int>> points;
        int i = 0;
        for (QDateTime t = from; t <= to; t = t.addSecs(step), ++i)
            points.append({t, base + i * slope});
        return store(channelId, points);
    }

    ModelFixture model;
    std::unique_ptr<HeldClock> clock;
    int nextValueId = 1;
};

// The test object of a report test: the fixture set up once for the test case under the
// given database name, and per test function the cache started, the administrator logged in
// and the history emptied before, the objects deleted and the clock set back after. A test
// adds its own steps in the three hooks; a failed check in a hook fails the step it is in.
class ReportTestCase : public QObject
{
    Q_OBJECT
protected:
    explicit ReportTestCase(const QString &databaseName) : databaseName(databaseName) { }

    IVeltoApplication *app() const { return getApplication(); }
    QString path(const QString &name) const { return fixture.model.dir.filePath(name); }

    // After the fixture is set up, once.
    virtual void setUpCase() { }
    // After the shared steps, before every test function.
    virtual void setUpTest() { }
    // After every test function, before its objects are deleted.
    virtual void tearDownTest() { }

    // The enterprise and the location the reports name in their headers.
    static void setInformation(const QString &enterprise, const QString &location);
    // A graph window of 1000×720, shown and exposed; null when it is not exposed.
    static GraphForm *shownGraphForm();

    ReportFixture fixture;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

private:
    const QString databaseName;
};

#include <QtTest>

// Whether every series record of the window has its answer from the value cache (a minute
// at most); the cache thread reads the test database.
inline bool waitSeriesLoaded(GraphForm *form)
{
    return QTest::qWaitFor(
        [form] {
            for (SSeriesRecord *record : form->getSeriesRecords())
                if (!record->isLoaded())
                    return false;
            return true;
        },
        60000);
}
