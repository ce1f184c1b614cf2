// The configuration report of the other-settings page on the offscreen platform: the file
// from fixed texts (one user, no graphs, no schemes, one device) against a golden file, the
// overwrite question's three answers, and who may write it.

#include "base/clock.h"
#include "base/programdir.h"
#include "base/reportwriterpool.h"
#include "recorders.h"
#include "setup/configurationreport.h"
#include "setup/othersetups.h"
#include "testapplication.h"
#include "users/user.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Each label becomes one line of the user-rights text in fixedTexts, in this order, so adding,
// dropping or moving one breaks the match with the golden file. The strings are decoded with
// fromUtf8, so the source has to stay UTF-8.
const char *const rightLabels[] = {"Просмотр",
                                   "Редактирование графиков",
                                   "Создание отчетов",
                                   "Редактирование устройств",
                                   "Редактирование пользователей",
                                   "Редактирование схем",
                                   "Редактирование расписаний",
                                   "Смена текущего дня в модулях освещения",
                                   "Редактирование соединений",
                                   "Закрытие программы",
                                   "Просмотр вкладки настроек",
                                   "Редактирование свойств системы",
                                   "Сброс фиксации дискретных датчиков",
                                   "Квитирование событий/Редактирование комментариев",
                                   "Редактирование системы оповещения"};

// Replaces the report's sources with callbacks that return constants, so the state of the machine,
// the database or the model does not show in the compared text.
ConfigurationReport::Texts fixedTexts()
{
    ConfigurationReport::Texts texts;
    texts.version = [] {
        return QStringLiteral("Вельтонимар ЗРВ версия: 2.8.2\nПуть запуска: "
                              "/opt/veltonimar/veltonimar ");
    };
    texts.status = [] {
        return QStringLiteral("Свободно памяти: 512\n"
                              "Пользователь: Оператор; Всего пользователей в системе: 1\n"
                              "Количество соединений: 1\n"
                              "Количество графиков/линий: 0/0\n"
                              "Количество приборов/датчиков: 1/2\n"
                              "Количество подключенных удаленных клиентов: 0\n");
    };
    texts.database = [] {
        return QStringLiteral("Тип базы данных: MySQL\n"
                              "Адрес хоста: localhost; Порт: 3306; Пользователь: velto\n"
                              "Имя базы данных: velto");
    };
    texts.userRights = [] {
        QString text = QStringLiteral("Оператор\n");
        for (const char *label : rightLabels) {
            const QString name = QString::fromUtf8(label);
            // Two of the fifteen rights are held. The user's block is therefore a name line, two
            // lines ending in "Разрешено", thirteen ending in "Запрещено", and the empty line
            // added after the loop.
            const bool held
                = name == QStringLiteral("Просмотр") || name == QStringLiteral("Создание отчетов");
            text
                += QStringLiteral("     %1 - %2\n")
                       .arg(name, held ? QStringLiteral("Разрешено") : QStringLiteral("Запрещено"));
        }
        return text + QStringLiteral("\n");
    };
    texts.graphs = [] {
        return QString();
    };
    texts.schemes = [] {
        return QString();
    };
    texts.devices = [] {
        return QStringList {QStringLiteral("**************************\nПрибор 1 (адрес 3)\n"
                                           "     Датчик 1: Температура\n")};
    };
    return texts;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Both roles are set on the guest before login makes it the current user. The QVERIFY returns from
// this helper alone: a failed login is recorded, but the calling function goes on.
void actWith(bool reports, bool system)
{
    AnonimousUser::instance()->setEditReportRole(reports);
    AnonimousUser::instance()->setEditSystemRole(system);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

} // namespace

// The texts and the clock are fixed once for the run, while the page, the message recorder and the
// contents of the folder are renewed for each data row. A test first queues its answers in the
// recorder, then calls pressReport, then reads the files and the recorded questions.
class TestConfigurationReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void reportMatchesTheGoldenFile();
    void existingFileIsReplacedKeptOrSavedElsewhere_data();
    void existingFileIsReplacedKeptOrSavedElsewhere();
    void onlyTheAdministratorOrAReportOrSystemEditorMayWrite_data();
    void onlyTheAdministratorOrAReportOrSystemEditorMayWrite();

private:
    void pressReport();

    QTemporaryDir dir;
    std::unique_ptr<MessageBoxRecorder> boxes;
    std::unique_ptr<OtherSetups> page;
};

void TestConfigurationReport::initTestCase()
{
    QVERIFY(dir.isValid());
    // programDirPath gives a reference, so this assignment moves the program folder for the whole
    // process. The default report folder is then looked for under the temporary directory.
    programDirPath() = dir.path();
    ConfigurationReport::setTexts(fixedTexts());
    setClockOverride([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
}

void TestConfigurationReport::init()
{
    // The usual user here may edit reports but not the system; the permission test logs in again
    // with its own pair of rights.
    actWith(true, false);
    boxes.reset(new MessageBoxRecorder);
    page.reset(new OtherSetups);
    // The folder is emptied and made again because the rows share one temporary directory. A
    // report left by an earlier row would bring up the overwrite question where none is expected.
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
}

void TestConfigurationReport::cleanup()
{
    // The page goes before the recorder, the reverse of init, so the recorder is still in place
    // while the page is being destroyed.
    page.reset();
    boxes.reset();
    User::logout();
}

void TestConfigurationReport::cleanupTestCase()
{
    setClockOverride({});
    ConfigurationReport::setTexts({});
}

// The answers must be in the recorder before this call, since click() runs the button's handler at
// once and the folder question is asked from there.
void TestConfigurationReport::pressReport()
{
    auto *button = page->findChild<QPushButton *>(QStringLiteral("btnSaveConfigApp"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Отчет о конфигурации"));
    QVERIFY(!button->isHidden());
    // The wait that follows keeps the event loop running and ends as soon as no report is pending,
    // with 20 seconds as the limit. After a refused press nothing is pending and it passes
    // straight away.
    button->click();
    // The file is written on a report worker; its answer is taken here.
    QTRY_VERIFY_WITH_TIMEOUT(ReportWriterPool::pending().isEmpty(), 20000);
}

void TestConfigurationReport::reportMatchesTheGoldenFile()
{
    // The same path serves twice: as the answer to the folder question and as the folder the
    // dialog is expected to start in.
    const QString folder = dir.path() + QStringLiteral("/AppReports");
    boxes->folders = QStringList {folder};
    pressReport();
    QCOMPARE(boxes->asked.size(), 1);
    QCOMPARE(boxes->asked.first().kind, QStringLiteral("folder"));
    // The dialog starts in the report folder, made for it.
    QCOMPARE(boxes->asked.first().dir, folder);
    const QByteArray golden = contentOf(QFINDTESTDATA("data/appreport-golden.txt"));
    QCOMPARE(QString::fromUtf8(contentOf(folder + QStringLiteral("/appReport.txt"))),
             QString::fromUtf8(golden));
    // The folder was emptied in init, so there is no file to overwrite and no message box may
    // appear.
    QVERIFY(boxes->boxes.isEmpty());
}

void TestConfigurationReport::existingFileIsReplacedKeptOrSavedElsewhere_data()
{
    QTest::addColumn<int>("answer");
    // Whether the existing file is replaced, and where the report goes otherwise.
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("savedAs");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true << "";
    // In this row the old file stays and the report goes to other.txt. The next row gives the same
    // answer with no name, which stands for a cancelled save-as dialog.
    QTest::newRow("No, saved elsewhere") << int(QMessageBox::No) << false << "other.txt";
    QTest::newRow("No, save-as cancelled") << int(QMessageBox::No) << false << "";
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << "";
}

void TestConfigurationReport::existingFileIsReplacedKeptOrSavedElsewhere()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    QFETCH(QString, savedAs);
    const QString file = dir.path() + QStringLiteral("/appReport.txt");
    {
        // The inner block closes the file, and so flushes it, before the button is pressed; the
        // report code then finds the full text on disk.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier report\n");
    }
    boxes->folders = QStringList {dir.path()};
    boxes->answer = QMessageBox::StandardButton(answer);
    // With "other.txt" this is a path beside the existing file. With an empty name it stays empty,
    // no save-as answer is queued and the last comparison is skipped.
    const QString other = savedAs.isEmpty() ? QString() : dir.path() + QLatin1Char('/') + savedAs;
    if (!other.isEmpty())
        boxes->saveFiles = QStringList {other};
    pressReport();

    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Создание отчета"));
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Файл уже присутствует на диске.\nВы уверены, что хотите "
                            "перезаписать файл %1")
                 .arg(file));
    // No is the default button, so pressing Enter by habit keeps the existing file.
    QCOMPARE(boxes->boxes.first().defaultButton, QMessageBox::No);
    const QByteArray golden = contentOf(QFINDTESTDATA("data/appreport-golden.txt"));
    // The old text must survive byte for byte in the three rows that do not replace it, including
    // the one that saves a copy elsewhere.
    QCOMPARE(contentOf(file), replaced ? golden : QByteArray("earlier report\n"));
    if (!other.isEmpty())
        QCOMPARE(contentOf(other), golden);
}

void TestConfigurationReport::onlyTheAdministratorOrAReportOrSystemEditorMayWrite_data()
{
    QTest::addColumn<bool>("reports");
    QTest::addColumn<bool>("system");
    QTest::newRow("reports alone") << true << false;
    QTest::newRow("system alone") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestConfigurationReport::onlyTheAdministratorOrAReportOrSystemEditorMayWrite()
{
    QFETCH(bool, reports);
    QFETCH(bool, system);
    // The page was built in init for a report editor, and the rights change under it here. The
    // "neither" row therefore needs the rights to be looked at after the page was made.
    actWith(reports, system);
    boxes->folders = QStringList {dir.path()};
    pressReport();
    const bool may = reports || system;
    // Either right is enough: true/false and false/true must leave a file, false/false must not.
    QCOMPARE(QFile::exists(dir.path() + QStringLiteral("/appReport.txt")), may);
    if (may)
        return;
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title,
             QStringLiteral("Сохранение отчета по конфигурации программы"));
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Только администратор может производить сохранение конфигурации!"));
    // The refusal comes before the folder question, so a user without the rights is not asked for
    // a folder first.
    QVERIFY(boxes->asked.isEmpty());
}

VELTONIMAR_TEST_MAIN(TestConfigurationReport)

#include "tst_configurationreport.moc"
