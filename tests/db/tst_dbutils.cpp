#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "base/settingsfile.h"
#include "db/dbconnector.h"
#include "db/forms/dbutilsform.h"
#include "events/logprocessor.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Both the deployment values and the removal rows use this constant, so the code the page expects
// and the code typed into its prompt cannot drift apart.
const QString specialCode = QStringLiteral("864209");

// Answers the page's questions from queues; an empty queue answers Cancel.
class QueuedPrompts : public DbUtilsForm::Prompts
{
public:
    QStringList texts;
    QStringList openFiles;
    QStringList saveFiles;
    // Questions in the order they came. A text question is stored as title, label and echo mode
    // joined by bars, a file question as its title alone.
    QStringList asked;

    QString getText(QWidget *, const QString &title, const QString &label, QLineEdit::EchoMode echo,
                    bool *ok) override
    {
        // The echo mode is kept as its number: an entry ending in |0 was typed in plain view
        // (Normal), one ending in |2 was masked (Password).
        asked << title + QLatin1Char('|') + label + QLatin1Char('|') + QString::number(echo);
        *ok = !texts.isEmpty() && !texts.first().isNull();
        // The ok flag has to be worked out before takeFirst() removes the entry. A null string in
        // the queue is used up but reports Cancel, while an empty string that is not null would
        // count as accepted.
        return texts.isEmpty() ? QString() : texts.takeFirst();
    }
    QString getOpenFileName(QWidget *, const QString &title, const QString &,
                            const QString &) override
    {
        asked << title;
        return openFiles.isEmpty() ? QString() : openFiles.takeFirst();
    }
    QString getSaveFileName(QWidget *, const QString &title, const QString &) override
    {
        asked << title;
        return saveFiles.isEmpty() ? QString() : saveFiles.takeFirst();
    }
};

// Message boxes answered from a queue (Ok when it is empty), all of them recorded.
class QueuedBoxes : public IMessageBoxes
{
public:
    struct Box
    {
        QString kind;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    // Every box in the order it was shown, whatever its kind, so the size also proves that no
    // further box appeared.
    QList<Box> boxes;
    QList<QMessageBox::StandardButton> answers;

    // The object is in charge of message boxes for as long as it lives. The destructor sets
    // nullptr instead of the previous handler, so two of these must not overlap; each test makes
    // its own after the form.
    QueuedBoxes() { setMessageBoxes(this); }
    ~QueuedBoxes() override { setMessageBoxes(nullptr); }

    // All three kinds draw from the same answer queue, so answers are queued in the order of the
    // boxes, not by kind. With Retry and Yes queued, the third box gets Ok.
    QMessageBox::StandardButton record(const char *kind, const QString &title, const QString &text,
                                       QMessageBox::StandardButtons buttons)
    {
        boxes.append({QString::fromLatin1(kind), title, text, buttons});
        return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton) override
    {
        return record("warning", title, text, buttons);
    }
    QMessageBox::StandardButton information(QWidget *, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons) override
    {
        return record("information", title, text, buttons);
    }
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton) override
    {
        return record("question", title, text, buttons);
    }
};

} // namespace

// Qt Test calls the private slots by itself: initTestCase() and cleanupTestCase() once, init() and
// cleanup() around each test and each data row. A slot ending in _data only supplies the rows for
// the test of the same name.
class TestDbUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void refreshShowsNameSizeAndOldestValue();
    void refreshWithoutSystemRightDisablesControlsAndActionsRefuse_data();
    void refreshWithoutSystemRightDisablesControlsAndActionsRefuse();
    void msSqlDatabaseGetsOnlyTheNotImplementedText_data();
    void msSqlDatabaseGetsOnlyTheNotImplementedText();

    void copyCreatesAllTablesWithTheirRowsAndAgainAddsOnlyNewKeys();
    void copyRefusesNameThatIsNotPlainIdentifier_data();
    void copyRefusesNameThatIsNotPlainIdentifier();
    void copyReportsFailedStatementInsteadOfSuccess();

    void removalDeletesOnlyValuesBeforeChosenTime();
    void removalWithinSixYearsNeedsSpecialCode_data();
    void removalWithinSixYearsNeedsSpecialCode();

    void archiveRunsDumpToolWithArgumentListAndWritesFile();
    void archiveWithWrongPasswordReportsExitCode();
    void dumpDefaultsQuoteThePassword();

private:
    void loginWithSystemRight(bool right);
    void resetValues();
    void waitIdle(DbUtilsForm &form);
    int valueCount() const;
    QString pathInTmp(const QString &name) const;

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<QTemporaryDir> tmp;
    // Comes from the application's object factory and is not deleted here. The same user serves
    // all tests, only its right changes.
    User *clerk = nullptr;
    // Filled by the connection made in initTestCase() and emptied in init(), so a test sees just
    // the lines of its own actions.
    QList<QString> journal;
    // The fixed present of all tests. Six years back from it is 2020-06-15 12:00:00, the border
    // that the removal tests and one of the value rows are built around.
    const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0, 0));
};

// The order matters: the deployment values come before the user's password is reset to the
// default, because loginWithSystemRight() logs in with exactly the default set here. The schema
// has to exist before option ids are loaded and object rows are inserted.
void TestDbUtils::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Hv4Rw8Tn1Qa6Жk3Lp7Zs0M");
    values.scramblerSeed = 0x2A5C;
    values.defaultPassword = QStringLiteral("31415");
    values.specialAdminCode = specialCode;
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("dbutils")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    settingsStore()->setValue(QStringLiteral("DB/Values/name"), db->name());
    // The text is stored as it was logged, with its %{db}% placeholder still in it, and the db
    // argument is added after " @". One comparison then covers both the wording and the database
    // name passed along.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int, QString text, QJsonObject args, int, QString, void *) {
                journal.append(text + QStringLiteral(" @")
                               + args.value(QStringLiteral("db")).toString());
            });
    clerk = static_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    QVERIFY(clerk);
    clerk->setName(QStringLiteral("Инженер"));
    clerk->resetPasswordToDefault();
    // Objects 50 and 100 are the channels that the rows of resetValues() belong to.
    QVERIFY(insertObjectRow(*db, 50, "channel_temperature"));
    QVERIFY(insertObjectRow(*db, 100, "channel_humidity"));
    // An environment variable may move the temporary files elsewhere. The folder is created first,
    // because QTemporaryDir makes only the last level of its path.
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    tmp.reset(new QTemporaryDir(base + QStringLiteral("/dbutils-XXXXXX")));
    QVERIFY(tmp->isValid());
}

// Runs before each data row too, so a row that deletes values does not affect the next one. The
// journal is cleared last, to keep out anything logged while the user logs in.
void TestDbUtils::init()
{
    setClockOverride([this]() { return now; });
    resetValues();
    loginWithSystemRight(true);
    journal.clear();
}

// Also runs after a failed test, which may have returned early with the database type still set to
// mssql. The other tests depend on MySQL being back.
void TestDbUtils::cleanup()
{
    setClockOverride({});
    DBConnector::instance()->setType(QStringLiteral("MySQL"));
}

void TestDbUtils::cleanupTestCase()
{
    User::logout();
}

// Changes the right on the user object itself, so a user who is already logged in gets it at once
// without a second login. The final check makes sure that the current user really has the
// requested right.
void TestDbUtils::loginWithSystemRight(bool right)
{
    clerk->setEditSystemRole(right);
    if (User::currentUser() != clerk)
        QVERIFY(clerk->login(QStringLiteral("31415")));
    QCOMPARE(User::currentUser()->canEditSystem(), right);
}

// Channel 50 (the lower id) holds the newer values, channel 100 the oldest one.
void TestDbUtils::resetValues()
{
    // Five rows are the starting point that valueCount() is compared with. The last one lies
    // exactly on the six-year border, the 2019 and 2010 ones before it, the 2021 and 2026 ones
    // after it.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM channelvalues")));
    const QList<QVariantList> rows = {
        {50, 1, QStringLiteral("2021-01-02 03:04:05"), 11},
        {50, 2, QStringLiteral("2026-06-01 00:00:00"), 12},
        {100, 1, QStringLiteral("2010-05-06 07:08:09"), 21},
        {100, 2, QStringLiteral("2019-06-15 11:59:59"), 22},
        {100, 3, QStringLiteral("2020-06-15 12:00:00"), 23},
    };
    for (const QVariantList &row : rows)
        QVERIFY2(db->adminExec(QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, "
                                              "newValue) VALUES (?, ?, ?, ?)"),
                               row),
                 qPrintable(db->lastAdminError()));
}

// Keeps the event loop running until the page reports that it is idle, for two minutes at most. It
// returns at once when the action never started any background work, so refused actions can call
// it as well.
void TestDbUtils::waitIdle(DbUtilsForm &form)
{
    QTRY_VERIFY_WITH_TIMEOUT(!form.isBusy(), 120000);
}

// Counts through the admin side of the test database, not through the page. An empty result reads
// as 0, because value(0) then gives an empty map.
int TestDbUtils::valueCount() const
{
    return db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM channelvalues"))
        .value(0)
        .value(QStringLiteral("n"))
        .toInt();
}

QString TestDbUtils::pathInTmp(const QString &name) const
{
    return tmp->path() + QLatin1Char('/') + name;
}

void TestDbUtils::refreshShowsNameSizeAndOldestValue()
{
    DbUtilsForm form;
    form.refreshDbInfo();
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblCurrentDbName"))->text(), db->name());
    // The size is rounded per table and added up afterwards, which differs from rounding the
    // total. Two tables of 16 KB are 0.015625 MB each: rounded first they give 0.02 + 0.02 = 0.04,
    // rounded together 0.03.
    const QList<QVariantMap> sizes = db->adminQuery(
        QStringLiteral("SELECT round(((data_length + index_length) / 1024 / 1024), 2) AS s "
                       "FROM information_schema.TABLES WHERE table_schema = ?"),
        {db->name()});
    QVERIFY(!sizes.isEmpty());
    double sum = 0;
    for (const QVariantMap &row : sizes)
        sum += row.value(QStringLiteral("s")).toDouble();
    QVERIFY(sum > 0);
    // %g drops trailing zeros, so a sum of 0.50 is expected as "0.5 Мб".
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblCurrentSizeDb"))->text(),
             QString::asprintf("%g", sum) + QStringLiteral(" Мб"));
    // The oldest value, not the first row of the lowest channel id.
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblStartDataTime"))->text(),
             QStringLiteral("10-05-06 07:08:09"));
    // The picker is limited to the span from the oldest stored value to the present of the
    // overridden clock.
    auto *edit = form.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit"));
    QCOMPARE(edit->minimumDateTime(), QDateTime(QDate(2010, 5, 6), QTime(7, 8, 9)));
    QCOMPARE(edit->maximumDateTime(), now);
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("label_waiting"))->text(), QString());
    for (const char *name :
         {"pushButtonCopyDb", "pushButtonCutSizeDb", "dateTimeEdit", "pushButtonCreateArchive"})
        QVERIFY2(form.findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);

    // Without values the first-record label keeps its text.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM channelvalues")));
    // A second page is needed, because the first one already shows the 2010 date and could not
    // prove that the label was left alone.
    DbUtilsForm empty;
    empty.refreshDbInfo();
    QCOMPARE(empty.findChild<QLabel *>(QStringLiteral("lblStartDataTime"))->text(),
             QStringLiteral("0"));
}

void TestDbUtils::refreshWithoutSystemRightDisablesControlsAndActionsRefuse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("copy") << "pushButtonCopyDb"
                          << "Копирование базы данных";
    QTest::newRow("removal") << "pushButtonCutSizeDb"
                             << "Уменьшение базы данных";
    // The refusal uses a shorter title here than the archive's not-implemented and result boxes,
    // which say "Создание архива базы данных".
    QTest::newRow("archive") << "pushButtonCreateArchive"
                             << "Создание архива";
}

// Checks the right in two places: refreshing has to lock the controls, and the slot has to refuse
// even if its button was enabled some other way.
void TestDbUtils::refreshWithoutSystemRightDisablesControlsAndActionsRefuse()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    DbUtilsForm form;
    QueuedPrompts prompts;
    prompts.texts << QStringLiteral("tst_never_made");
    form.setPrompts(&prompts);
    // Refreshing with the right still granted comes first, so that the second refresh has to take
    // the controls away and does not merely find them disabled.
    form.refreshDbInfo();
    loginWithSystemRight(false);
    journal.clear();
    form.refreshDbInfo();
    for (const char *name :
         {"pushButtonCopyDb", "pushButtonCutSizeDb", "dateTimeEdit", "pushButtonCreateArchive"})
        QVERIFY2(!form.findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);

    // Enabled by hand, the action still asks the right, and disables its own button.
    auto *pushButton = form.findChild<QPushButton *>(button);
    pushButton->setEnabled(true);
    QueuedBoxes boxes;
    // The slot name is built from the button name, for example on_pushButtonCopyDb_clicked.
    // invokeMethod() returns false if no such slot exists, so a renamed button or slot fails here.
    QVERIFY(
        QMetaObject::invokeMethod(&form, qPrintable(QStringLiteral("on_%1_clicked").arg(button))));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, title);
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Недостаточно прав пользователя"));
    QVERIFY(!pushButton->isEnabled());
    // The refusal comes before any question: the queued database name is never asked for, no value
    // is deleted and nothing is logged.
    QVERIFY(prompts.asked.isEmpty());
    QCOMPARE(valueCount(), 5);
    QVERIFY(journal.isEmpty());
}

void TestDbUtils::msSqlDatabaseGetsOnlyTheNotImplementedText_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("copy") << "on_pushButtonCopyDb_clicked"
                          << "Копирование базы данных"
                          << "Для базы данных MSSql данная функция пока не реализована.";
    QTest::newRow("removal") << "on_pushButtonCutSizeDb_clicked"
                             << "Уменьшение базы данных"
                             << "Для базы данных MSSql данная функция пока не реализована.";
    // The archive text ends without a full stop and its title is longer than in the refusal test.
    // The strings are compared exactly, so these differences count.
    QTest::newRow("archive") << "on_pushButtonCreateArchive_clicked"
                             << "Создание архива базы данных"
                             << "Для базы данных MSSql данная функция пока не реализована";
}

void TestDbUtils::msSqlDatabaseGetsOnlyTheNotImplementedText()
{
    QFETCH(QString, slot);
    QFETCH(QString, title);
    QFETCH(QString, text);
    DbUtilsForm form;
    QueuedPrompts prompts;
    form.setPrompts(&prompts);
    // The type belongs to the shared connector, not to the form. It is switched after the form is
    // built and only for the one call, so the slot itself has to look at it.
    DBConnector::instance()->setType(QStringLiteral("mssql"));
    QueuedBoxes boxes;
    QVERIFY(QMetaObject::invokeMethod(&form, qPrintable(slot)));
    DBConnector::instance()->setType(QStringLiteral("MySQL"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, title);
    QCOMPARE(boxes.boxes.first().text, text);
    QVERIFY(prompts.asked.isEmpty());
    QVERIFY(!form.isBusy());
}

// Copies into a fresh database, compares it with the source, then copies again into the same
// target to show that a second run adds rows without overwriting any.
void TestDbUtils::copyCreatesAllTablesWithTheirRowsAndAgainAddsOnlyNewKeys()
{
    // The process id keeps test runs going on at the same time from sharing a target. The drop
    // that follows clears a leftover of the same name, and its result does not matter.
    const QString target
        = QStringLiteral("tst_dbutils_copy_%1").arg(QCoreApplication::applicationPid());
    db->adminExec(QStringLiteral("DROP DATABASE IF EXISTS ") + target);
    DbUtilsForm form;
    QueuedPrompts prompts;
    prompts.texts << target;
    form.setPrompts(&prompts);
    QueuedBoxes boxes;
    form.on_pushButtonCopyDb_clicked();
    // The copy runs in the background: the page is busy, its actions are locked and the
    // waiting label says so.
    QVERIFY(form.isBusy());
    QVERIFY(!form.findChild<QWidget *>(QStringLiteral("pushButtonCutSizeDb"))->isEnabled());
    QVERIFY(form.findChild<QLabel *>(QStringLiteral("label_waiting"))
                ->text()
                .startsWith(QStringLiteral("ОЖИДАЙТЕ...")));
    waitIdle(form);
    QVERIFY(form.findChild<QWidget *>(QStringLiteral("pushButtonCutSizeDb"))->isEnabled());
    // One plain-text question, one success box and one journal line are the whole visible trace of
    // a copy.
    QCOMPARE(prompts.asked,
             QStringList({QStringLiteral("Создание новой базы данных:|Введите имя (одно слово, "
                                         "латинским шрифтом)|0")}));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Копирование базы данных"));
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Завершено успешно"));
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("label_waiting"))->text(), QString());
    QCOMPARE(journal,
             QStringList({QStringLiteral("Копирование базы данных db:\"%{db}%\" - ") + target
                          + QStringLiteral(" @") + db->name()}));

    QStringList tables;
    for (const QVariantMap &row : db->adminQuery(
             QStringLiteral("SELECT table_name AS t FROM information_schema.TABLES WHERE "
                            "table_schema = ? ORDER BY table_name"),
             {target}))
        tables << row.value(QStringLiteral("t")).toString();
    // The page's own list gives the expected names, sorted because the query orders them by name.
    QStringList expected = DbUtilsForm::copyTables();
    expected.sort();
    QCOMPARE(tables, expected);
    // The comparison above takes both sides from the same list and would not notice a table
    // dropped from it. The fixed number does.
    QCOMPARE(tables.size(), 13);
    for (const QString &table : DbUtilsForm::copyTables()) {
        const int source
            = db->adminQuery(
                    QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.`%2`").arg(db->name(), table))
                  .value(0)
                  .value(QStringLiteral("n"))
                  .toInt();
        const int copied
            = db->adminQuery(
                    QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.`%2`").arg(target, table))
                  .value(0)
                  .value(QStringLiteral("n"))
                  .toInt();
        QCOMPARE(copied, source);
    }
    // The loop above would also pass if source and copy were both empty. The five rows from
    // resetValues() rule that out for the values table.
    QCOMPARE(
        db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.channelvalues").arg(target))
            .value(0)
            .value(QStringLiteral("n"))
            .toInt(),
        5);

    // Again: a changed row keeps its copied value, a new key comes along.
    QVERIFY(db->adminExec(
        QStringLiteral("UPDATE channelvalues SET newValue = 99 WHERE objectID = 50 AND id = 1")));
    QVERIFY(db->adminExec(
        QStringLiteral("INSERT INTO channelvalues VALUES (100, 4, '2026-06-10 10:00:00', 24)")));
    // The first run used up the queued name, so it is queued again; otherwise the prompt would
    // answer Cancel.
    prompts.texts << target;
    boxes.boxes.clear();
    form.on_pushButtonCopyDb_clicked();
    waitIdle(form);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Завершено успешно"));
    const QList<QVariantMap> copied = db->adminQuery(
        QStringLiteral(
            "SELECT objectID, id, newValue FROM `%1`.channelvalues ORDER BY objectID, id")
            .arg(target));
    // Five copied rows and the new one make six. The first, channel 50 id 1, still has 11 although
    // the source now says 99, and the last, channel 100 id 4, arrived with 24.
    QCOMPARE(copied.size(), 6);
    QCOMPARE(copied.first().value(QStringLiteral("newValue")).toInt(), 11);
    QCOMPARE(copied.last().value(QStringLiteral("newValue")).toInt(), 24);
    QVERIFY(db->adminExec(QStringLiteral("DROP DATABASE ") + target));
}

// A database name cannot be bound as a statement parameter and has to be written into the SQL
// text, so anything beyond a plain Latin identifier is refused. Each row breaks that rule in a
// different way.
void TestDbUtils::copyRefusesNameThatIsNotPlainIdentifier_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blank") << "tst bad";
    QTest::newRow("dot") << "tst.bad";
    QTest::newRow("quote") << "tst`; DROP DATABASE x; --";
    QTest::newRow("dash") << "tst-bad";
    QTest::newRow("cyrillic") << "тест";
}

void TestDbUtils::copyRefusesNameThatIsNotPlainIdentifier()
{
    QFETCH(QString, name);
    // Other tests create and drop databases of their own on the same server at the same
    // time: only a database the refused name could have made counts.
    auto madeFromName = [this, &name] {
        // The exact name is counted as well as the pattern, which catches a database made from an
        // altered form of the name, such as tst_bad from "tst bad".
        return db
            ->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM information_schema.SCHEMATA "
                                        "WHERE SCHEMA_NAME = ? OR SCHEMA_NAME LIKE 'tst%bad%'"),
                         {name})
            .value(0)
            .value(QStringLiteral("n"))
            .toInt();
    };
    // Must be zero beforehand, or the same check after the call would prove nothing.
    QCOMPARE(madeFromName(), 0);
    DbUtilsForm form;
    QueuedPrompts prompts;
    prompts.texts << name;
    form.setPrompts(&prompts);
    QueuedBoxes boxes;
    form.on_pushButtonCopyDb_clicked();
    // The refusal happens within the call and is silent: no background work, no box and no journal
    // line. That is why there is no waitIdle() here.
    QVERIFY(!form.isBusy());
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(journal.isEmpty());
    QCOMPARE(madeFromName(), 0);
}

void TestDbUtils::copyReportsFailedStatementInsteadOfSuccess()
{
    // A target whose channelvalues table has another shape: that table's rows cannot go in.
    const QString target
        = QStringLiteral("tst_dbutils_clash_%1").arg(QCoreApplication::applicationPid());
    QVERIFY(db->adminExec(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + target));
    // The single column x cannot take the rows of the real table, so the copy has to fail at this
    // table.
    QVERIFY(db->adminExec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS `%1`.channelvalues (x INT)").arg(target)));
    DbUtilsForm form;
    QueuedPrompts prompts;
    prompts.texts << target;
    form.setPrompts(&prompts);
    QueuedBoxes boxes;
    form.on_pushButtonCopyDb_clicked();
    waitIdle(form);
    // The warning is the only box, so no success message follows a failed table. The controls must
    // also be unlocked again afterwards.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Не удалось скопировать таблицу channelvalues"));
    QVERIFY(form.findChild<QWidget *>(QStringLiteral("pushButtonCopyDb"))->isEnabled());
    QVERIFY(db->adminExec(QStringLiteral("DROP DATABASE ") + target));
}

void TestDbUtils::removalDeletesOnlyValuesBeforeChosenTime()
{
    DbUtilsForm form;
    QueuedPrompts prompts;
    form.setPrompts(&prompts);
    form.refreshDbInfo();
    // Exactly six years back needs no special code: the floor is a strict comparison.
    const QDateTime chosen = now.addYears(-6);
    auto *edit = form.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit"));
    // The picker's range was set by the refresh before. Reading the date back proves that the
    // range did not alter it, since the removal works with what the picker holds.
    edit->setDateTime(chosen);
    QCOMPARE(edit->dateTime(), chosen);
    QueuedBoxes boxes;
    // Only the confirmation gets a queued answer. The result box after it finds the queue empty
    // and gets Ok.
    boxes.answers << QMessageBox::Yes;
    form.on_pushButtonCutSizeDb_clicked();
    QVERIFY(form.isBusy());
    waitIdle(form);
    QVERIFY(prompts.asked.isEmpty());
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(0).kind, QStringLiteral("warning"));
    QCOMPARE(boxes.boxes.at(0).text,
             QStringLiteral("Вы уверены, что хотите безвозвратно удалить часть базы данных?"));
    QCOMPARE(boxes.boxes.at(1).title, QStringLiteral("Уменьшение базы данных"));
    QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("Завершено успешно"));
    QCOMPARE(journal,
             QStringList({QStringLiteral("Удаление части базы данных db:\"%{db}%\" - "
                                         "20-06-15 12:00:00 @")
                          + db->name()}));
    // 2010 and 2019-06-15 11:59:59 are gone; 12:00:00 of that day stays.
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT objectID, id FROM channelvalues ORDER BY objectID, id"));
    // The row at exactly 2020-06-15 12:00:00 equals the chosen time and stays, so the deletion is
    // strict too. Left are channel 50 ids 1 and 2 and channel 100 id 3, which sorts last.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(2).value(QStringLiteral("id")).toInt(), 3);
    // The page was refreshed: the oldest value is the one that stays.
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblStartDataTime"))->text(),
             QStringLiteral("20-06-15 12:00:00"));
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("label_waiting"))->text(), QString());
}

// Each row is a path through the dialogs: the answer to the six-year warning, the typed code, the
// answer to the confirmation, the rows left and the text of the last box. A confirmation of 0
// stands where the path never gets that far.
void TestDbUtils::removalWithinSixYearsNeedsSpecialCode_data()
{
    QTest::addColumn<int>("floorAnswer");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("confirmAnswer");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("lastText");
    QTest::newRow("ok ends") << int(QMessageBox::Ok) << QString() << 0 << 5
                             << "Данные за последние шесть лет должны всегда присутствовать!";
    QTest::newRow("wrong code") << int(QMessageBox::Retry) << "000000" << 0 << 5
                                << "Неверный пароль";
    // The null string makes the prompt report Cancel, which ends with the same message as a wrong
    // code.
    QTest::newRow("cancelled code")
        << int(QMessageBox::Retry) << QString() << 0 << 5 << "Неверный пароль";
    // After No the confirmation itself is the last box, and all five rows remain.
    QTest::newRow("code, then No")
        << int(QMessageBox::Retry) << specialCode << int(QMessageBox::No) << 5
        << "Вы уверены, что хотите безвозвратно удалить часть базы данных?";
    // With a limit of 2026-01-01 only the value from 2026-06-01 is left, hence 1.
    QTest::newRow("code, then Yes") << int(QMessageBox::Retry) << specialCode
                                    << int(QMessageBox::Yes) << 1 << "Завершено успешно";
}

void TestDbUtils::removalWithinSixYearsNeedsSpecialCode()
{
    QFETCH(int, floorAnswer);
    QFETCH(QString, code);
    QFETCH(int, confirmAnswer);
    QFETCH(int, left);
    QFETCH(QString, lastText);
    DbUtilsForm form;
    QueuedPrompts prompts;
    prompts.texts << code;
    form.setPrompts(&prompts);
    form.refreshDbInfo();
    // This date is well after the six-year border of 2020-06-15 12:00:00, so the warning has to
    // come first in every row.
    form.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit"))
        ->setDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    QueuedBoxes boxes;
    boxes.answers << QMessageBox::StandardButton(floorAnswer)
                  << QMessageBox::StandardButton(confirmAnswer);
    form.on_pushButtonCutSizeDb_clicked();
    waitIdle(form);
    QVERIFY(!boxes.boxes.isEmpty());
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Данные за последние шесть лет должны всегда присутствовать!"));
    QCOMPARE(boxes.boxes.first().buttons, QMessageBox::Ok | QMessageBox::Retry);
    QCOMPARE(boxes.boxes.last().text, lastText);
    if (lastText == QStringLiteral("Неверный пароль"))
        QCOMPARE(boxes.boxes.last().title, QStringLiteral("Уменьшение базы данных ") + db->name());
    // After Retry the code is asked for once, with echo mode 2, so it is masked while typed.
    if (floorAnswer == QMessageBox::Retry)
        QCOMPARE(prompts.asked,
                 QStringList({QStringLiteral("Уменьшение базы данных:|Введите спец. "
                                             "пароль администратора|2")}));
    QCOMPARE(valueCount(), left);
}

// Follows an archive from the questions to the finished file, looking at the started tool while it
// is still at work and at the result once it is done.
void TestDbUtils::archiveRunsDumpToolWithArgumentListAndWritesFile()
{
    const QString tool = DbUtilsForm::findDumpTool();
    QVERIFY2(!tool.isEmpty(), "no dump tool on the PATH");
    const ServerCredentials &server = db->server();
    const QString archive = pathInTmp(QStringLiteral("archive.sql"));
    DbUtilsForm form;
    QueuedPrompts prompts;
    prompts.openFiles << tool;
    // The first name contains a blank and is turned down with a box, after which the page asks
    // again and takes the second. The tool path itself is asked for only once.
    prompts.saveFiles << pathInTmp(QStringLiteral("with blank.sql")) << archive;
    prompts.texts << server.user << server.password;
    form.setPrompts(&prompts);
    QueuedBoxes boxes;
    form.on_pushButtonCreateArchive_clicked();
    QVERIFY(form.isBusy());
    QVERIFY(!form.findChild<QWidget *>(QStringLiteral("pushButtonCreateArchive"))->isEnabled());
    // The arguments and the options file have to be examined before waitIdle(), because the file
    // is gone once the dump has ended.
    const QStringList args = form.lastDumpArguments();
    QVERIFY(!args.isEmpty());
    const QString defaults = args.first().mid(QStringLiteral("--defaults-extra-file=").size());
    QVERIFY(args.first().startsWith(QStringLiteral("--defaults-extra-file=")));
    QVERIFY(QFileInfo::exists(defaults));
    // Owner and user flags both appear because Qt reports the rights of the current user next to
    // those of the owner. Group and others must have none.
    QCOMPARE(QFileInfo(defaults).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser);
    waitIdle(form);

    QCOMPARE(form.lastDumpProgram(), tool);
    // MySQL tools accept --defaults-extra-file only as the first argument, so the order is part of
    // the check. The host is given as a number, since on Unix the name localhost would select the
    // socket and leave the port unused.
    QCOMPARE(args,
             QStringList({QStringLiteral("--defaults-extra-file=") + defaults,
                          QStringLiteral("--verbose"), QStringLiteral("--user=") + server.user,
                          QStringLiteral("--host=127.0.0.1"),
                          QStringLiteral("--port=") + QString::number(server.port), db->name()}));
    // Other processes can read a command line, so the password may travel only in the options
    // file, which has to be removed afterwards.
    for (const QString &arg : args)
        QVERIFY(!arg.contains(server.password));
    QVERIFY(!QFileInfo::exists(defaults));

    QCOMPARE(
        prompts.asked,
        QStringList({QStringLiteral("УКАЖИТЕ РАСПОЛОЖЕНИЕ ФАЙЛА mysqldump.exe"),
                     QStringLiteral("Путь и имя файла для архива данных"),
                     QStringLiteral("Путь и имя файла для архива данных"),
                     QStringLiteral("Создание архива базы данных:|Введите имя администратора БД|0"),
                     QStringLiteral("Создание архива базы данных:|Введите пароль доступа к "
                                    "базе данных|2")}));
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Ошибка имени файла"));
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("В пути к файлу не должно быть пробелов!"));
    QCOMPARE(boxes.boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
    QCOMPARE(journal,
             QStringList({QStringLiteral("Сохранение базы данных db:\"%{db}%\" - ") + archive
                          + QStringLiteral(" @") + db->name()}));

    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray dump = file.readAll();
    // One known row from resetValues() and the definitions of two tables show that the file holds
    // both structure and data.
    QVERIFY(dump.contains("CREATE TABLE `channelvalues`"));
    QVERIFY(dump.contains("(100,1,'2010-05-06 07:08:09',21)"));
    QVERIFY(dump.contains("CREATE TABLE `sessions`"));
    QCOMPARE(boxes.boxes.at(1).title, QStringLiteral("Создание архива базы данных"));
    // The reported size has to match the bytes read back, so the page may measure the file only
    // after the dump is completely written.
    QCOMPARE(
        boxes.boxes.at(1).text,
        QStringLiteral("Архив создан: %1\nРазмер файла: %2 байт").arg(archive).arg(dump.size()));
}

void TestDbUtils::archiveWithWrongPasswordReportsExitCode()
{
    const QString archive = pathInTmp(QStringLiteral("denied.sql"));
    DbUtilsForm form;
    QueuedPrompts prompts;
    prompts.openFiles << DbUtilsForm::findDumpTool();
    prompts.saveFiles << archive;
    prompts.texts << db->server().user << QStringLiteral("not-the-password");
    form.setPrompts(&prompts);
    QueuedBoxes boxes;
    form.on_pushButtonCreateArchive_clicked();
    waitIdle(form);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
    // The first group starts with a digit from 1 to 9, so an exit code of 0 cannot pass as a
    // failure. The second is compared with the real size of the file left on disk.
    QRegularExpression report(
        QStringLiteral("^Ошибка создания архива, код завершения ([1-9][0-9]*)\n"
                       "Размер файла: (\\d+) байт$"));
    const QRegularExpressionMatch match = report.match(boxes.boxes.first().text);
    QVERIFY2(match.hasMatch(), qPrintable(boxes.boxes.first().text));
    QCOMPARE(match.captured(2).toLongLong(), QFileInfo(archive).size());
    // 22 is the length of "--defaults-extra-file=", so the rest is the path. The options file has
    // to disappear after a failed dump as well.
    QVERIFY(!QFileInfo::exists(form.lastDumpArguments().first().mid(22)));
}

void TestDbUtils::dumpDefaultsQuoteThePassword()
{
    // Inside the quotes a double quote and a backslash each get a backslash in front: a"b\c d#e
    // becomes a\"b\\c d#e. The quotes also keep the # from starting a comment in the options file.
    QCOMPARE(DbUtilsForm::dumpDefaultsText(QStringLiteral("a\"b\\c d#e")),
             QByteArray("[client]\npassword=\"a\\\"b\\\\c d#e\"\n"));
    QCOMPARE(DbUtilsForm::dumpDefaultsText(QStringLiteral("пароль")),
             QByteArray("[client]\npassword=\"") + QStringLiteral("пароль").toUtf8() + "\"\n");
}

VELTONIMAR_TEST_MAIN(TestDbUtils)

#include "tst_dbutils.moc"
