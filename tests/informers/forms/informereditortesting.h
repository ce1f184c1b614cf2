#pragma once

// What the tests of the notification editors share: users with and without the right to edit
// informers, and the journal as the program stored it in events_log.

#include "editortrail.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "modelschema.h"
#include "testdb.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

using JournalRow = EditorTrail::JournalRow;

class EditorTestUsers
{
public:
    // Makes the two users, each with its objects row (sessions and journal rows name it).
    bool create(const TestDatabase &db, int firstId)
    {
        editor.reset(makeUser(db, firstId, QStringLiteral("informers editor"), true));
        viewer.reset(makeUser(db, firstId + 1, QStringLiteral("informers viewer"), false));
        return editor && viewer;
    }
    bool actAsEditor() { return editor->login(User::defaultPassword()); }
    bool actAsViewer() { return viewer->login(User::defaultPassword()); }
    void release()
    {
        User::logout();
        editor.reset();
        viewer.reset();
    }

    std::unique_ptr<User> editor;
    std::unique_ptr<User> viewer;

private:
    static User *makeUser(const TestDatabase &db, int id, const QString &name, bool informers)
    {
        auto *user = new User;
        user->setId(id);
        user->setName(name);
        user->setEditInformerRole(informers);
        user->resetPasswordToDefault();
        if (!insertObjectRow(db, id, "User")) {
            delete user;
            return nullptr;
        }
        return user;
    }
};

// The journal store of the process on the test's database.
inline void startJournal()
{
    Messages::loadMessages();
    logProcessor.start();
}

// The largest record id of the journal; rows after it are what a step wrote.
inline int journalMark(const TestDatabase &db)
{
    return EditorTrail::maxId(db, QStringLiteral("events_log"));
}

inline QList<JournalRow> journalSince(const TestDatabase &db, int mark)
{
    return EditorTrail::journalSince(db, mark);
}

// The texts of the rows, a parameter change as its parameter's caption after "param: ".
inline QStringList journalTexts(const QList<JournalRow> &rows)
{
    QStringList texts;
    for (const JournalRow &row : rows) {
        if (row.text.startsWith(QStringLiteral("Изменение параметра")))
            texts.append(QStringLiteral("param: ")
                         + row.args.value(QStringLiteral("ParamName")).toString());
        else
            texts.append(row.text);
    }
    return texts;
}
