// The system settings page and the dew-point page on the offscreen platform, with a settings
// file and an autostart folder of the test's own (XDG_CONFIG_HOME): the database keys are
// written only when changed and journaled without the password, the names journal their
// change, the serial-number binding needs the Save answer and then 3, the automatic start is
// an XDG desktop entry written, read back and removed, the OPC read age reads as its text,
// and both pages follow the right to edit system settings, also after a change of user.

#include "base/settingsfile.h"
#include "events/logprocessor.h"
#include "model/gappsettings.h"
#include "recorders.h"
#include "setup/autostart.h"
#include "setup/dewpointsetup.h"
#include "setup/facilityinformationsetupwidget.h"
#include "testapplication.h"
#include "users/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The folder is made on the first call, so it can be asked for before any test object exists, and
// later callers get the same path. It is deleted with its contents when the static is destroyed at
// exit.
QTemporaryDir &configDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A QVERIFY in a helper returns only from the helper: a failed login marks the test as failed, but
// the calling function still runs on. Tests also call this halfway through, to change the right
// under an open page.
void actWithSystemRight(bool allowed)
{
    AnonimousUser::instance()->setEditSystemRole(allowed);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// The text is kept as the unfilled template, with marks such as %{host}%, and the values stay
// apart in args, so a test can compare the two separately.
struct JournalLine
{
    QString text;
    QJsonObject args;
};

} // namespace

class TestSystemSetupPages : public QObject
{
    Q_OBJECT
public:
    // The environment has to point at the temporary folder before the settings store is first
    // used; initTestCase checks that this worked.
    static void initMain()
    {
        // The settings file and the autostart entry both live under XDG_CONFIG_HOME.
        qputenv("XDG_CONFIG_HOME", configDir().path().toUtf8());
        useTestSettingsName(QStringLiteral("systemsetuppages"));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dewPointShowsAndStoresTheChoice_data();
    void dewPointShowsAndStoresTheChoice();
    void databaseKeysAreWrittenOnlyWhenChangedAndJournaledWithoutPassword();
    void namesJournalTheirChange();
    void bindingNeedsSaveAndTheAnswerThree_data();
    void bindingNeedsSaveAndTheAnswerThree();
    void autoStartIsADesktopEntryWrittenReadBackAndRemoved();
    void opcReadAgeReadsAsItsText_data();
    void opcReadAgeReadsAsItsText();
    void withoutTheRightOnlyTheAboutBoxIsOpen();

private:
    // The lookup goes by object name through all descendants and also gives null when the name
    // exists but the widget is not a T. A base class will do, as in child<QWidget>, where only the
    // enabled state matters.
    template<typename T> T *child(const char *name) const
    {
        T *found = page->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }

    // Rebuilt by init for every test and data row, so no widget state carries over from one to the
    // next.
    std::unique_ptr<FacilityInformationSetupWidget> page;
    std::unique_ptr<MessageBoxRecorder> boxes;
    // Filled by the connection made once in initTestCase, so it also collects what init itself
    // causes until it is cleared there.
    QList<JournalLine> journal;
    // These three fields back the services handed to the page: a test sets them to feed the page,
    // or reads them to see what the page has set.
    bool binding = false;
    bool opcEnabled = false;
    qint64 opcAge = 0;
};

void TestSystemSetupPages::initTestCase()
{
    QVERIFY(configDir().isValid());
    // init clears this store before each test, so a store outside the temporary folder must stop
    // the run here, before anyone's real settings are wiped.
    QVERIFY(settingsStore()->fileName().startsWith(configDir().path()));
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int, QString text, QJsonObject args) {
                journal.append({text, args});
            });
    // The lambdas capture this and read the fields at the time of the call, so a value set by a
    // test counts from the page's next query. The services are set for the class as a whole, so a
    // second page made inside a test works on the same fields.
    FacilityInformationSetupWidget::Services services;
    services.isBindToNodeSerial = [this] {
        return binding;
    };
    services.setBindToNodeSerial = [this](bool on) {
        binding = on;
    };
    services.isOpcServerEnabled = [this] {
        return opcEnabled;
    };
    services.setOpcServerEnabled = [this](bool on) {
        opcEnabled = on;
    };
    services.opcLastReadSec = [this] {
        return opcAge;
    };
    // A fixed text, which the test of the about box expects to find again after "версия:".
    services.versionText = [] {
        return QStringLiteral("2.8.2");
    };
    FacilityInformationSetupWidget::setServices(services);
}

void TestSystemSetupPages::init()
{
    // The right is granted before the page is built, so each test starts with an editable page and
    // takes the right away itself where needed.
    actWithSystemRight(true);
    settingsStore()->clear();
    syncSettingsStore();
    QFile::remove(autoStartFilePath());
    binding = opcEnabled = false;
    opcAge = 0;
    boxes.reset(new MessageBoxRecorder);
    page.reset(new FacilityInformationSetupWidget);
    // Cleared last, so that records caused by the login or by building the page do not count in
    // the journal sizes the tests compare.
    journal.clear();
}

void TestSystemSetupPages::cleanup()
{
    // The page goes first, so the logout below no longer reaches it.
    page.reset();
    boxes.reset();
    User::logout();
}

void TestSystemSetupPages::dewPointShowsAndStoresTheChoice_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("ice");
    // With the dew point off neither kind is stored, yet the test still expects the water button
    // to be the one checked, because it compares that button with !ice.
    QTest::newRow("off") << 0 << false << false;
    QTest::newRow("frost point") << 1 << true << true;
    QTest::newRow("dew point") << 2 << true << false;
}

void TestSystemSetupPages::dewPointShowsAndStoresTheChoice()
{
    QFETCH(int, stored);
    QFETCH(bool, ticked);
    QFETCH(bool, ice);
    GAppSettings *settings = GAppSettings::current();
    settings->setDewPointIsEnable(stored);
    DewPointSetup dew;
    dew.loadSetting();
    auto *box = dew.findChild<QCheckBox *>(QStringLiteral("chkDewPointEnabled"));
    auto *iceButton = dew.findChild<QRadioButton *>(QStringLiteral("rbDewPointIce"));
    auto *waterButton = dew.findChild<QRadioButton *>(QStringLiteral("rbDewPointWater"));
    auto *apply = dew.findChild<QPushButton *>(QStringLiteral("btnDewPointApply"));
    QCOMPARE(box->isChecked(), ticked);
    QCOMPARE(iceButton->isChecked(), ice);
    QCOMPARE(waterButton->isChecked(), !ice);

    // Unchanged: nothing stored, no notice.
    QTest::mouseClick(apply, Qt::LeftButton);
    QVERIFY(boxes->boxes.isEmpty());
    QCOMPARE(settings->getDewPointIsEnable(), stored);

    // The next choice round the three values, then again: the notice comes once.
    const int next = (stored + 1) % 3;
    // Stored 0 leads to 1 (ticked, ice), 1 to 2 (ticked, water) and 2 to 0 (unticked). For 0 the
    // water button is set as well, but the unticked box decides the stored value.
    box->setChecked(next != 0);
    (next == 1 ? iceButton : waterButton)->setChecked(true);
    QTest::mouseClick(apply, Qt::LeftButton);
    // The second click finds the choice already stored, so the count of boxes must stay at 1.
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(settings->getDewPointIsEnable(), next);
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Для применения данного параметра потребуется ручная перезагрузка "
                            "программы!"));

    // A user without the right: the page follows at once and Apply stores nothing.
    actWithSystemRight(false);
    for (QWidget *editor : std::initializer_list<QWidget *> {box, iceButton, waterButton, apply})
        QVERIFY(!editor->isEnabled());
    // setChecked works on a disabled box too, so there is a real difference that Apply could
    // store. The slot is invoked by name because a disabled button ignores mouse clicks.
    box->setChecked(!box->isChecked());
    QMetaObject::invokeMethod(&dew, "on_btnDewPointApply_clicked");
    QCOMPARE(settings->getDewPointIsEnable(), next);
}

void TestSystemSetupPages::databaseKeysAreWrittenOnlyWhenChangedAndJournaledWithoutPassword()
{
    QSettings *store = settingsStore();
    // The port and SeveralDbUsers are left out on purpose: their absence after the save shows that
    // untouched defaults are not written.
    store->setValue(QStringLiteral("DB/Values/host"), QStringLiteral("db1"));
    store->setValue(QStringLiteral("DB/Values/user"), QStringLiteral("operator"));
    store->setValue(QStringLiteral("DB/Values/name"), QStringLiteral("velto"));
    store->setValue(QStringLiteral("DB/Values/pass_save"), QStringLiteral("scrambled-secret"));
    store->setValue(QStringLiteral("DB/Values/type"), QStringLiteral("MsSQL"));
    syncSettingsStore();
    page->loadSettings();
    // An absent port shows the server's usual one; the password is never shown.
    QCOMPARE(child<QSpinBox>("dbPort")->value(), 3306);
    QCOMPARE(child<QComboBox>("type")->currentText(), QStringLiteral("MsSQL"));
    QVERIFY(!child<QLineEdit>("dbPassword")->text().contains(QStringLiteral("secret")));

    child<QLineEdit>("dbConnection")->setText(QStringLiteral("db2"));
    QTest::mouseClick(child<QPushButton>("dbOkButton"), Qt::LeftButton);
    QCOMPARE(store->value(QStringLiteral("DB/Values/host")).toString(), QStringLiteral("db2"));
    // The spin box showed 3306, but a default that was merely displayed must not turn into a
    // stored key.
    QVERIFY(!store->contains(QStringLiteral("DB/Values/port")));
    QVERIFY(!store->contains(QStringLiteral("DB/Values/SeveralDbUsers")));
    // The password field was not touched, so the stored value must come through the save
    // unaltered.
    QCOMPARE(store->value(QStringLiteral("DB/Values/pass_save")).toString(),
             QStringLiteral("scrambled-secret"));
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text,
             QStringLiteral("Изменение параметров БД: host:\"%{host}%\", user:\"%{user}%\", "
                            "db:\"%{db}%\", severaldbuser:\"%{severaldbuser}%\""));
    // The record carries all four values even though only the host changed, and an absent
    // SeveralDbUsers counts as false.
    const QJsonObject expected {
        {"host", "db2"}, {"user", "operator"}, {"db", "velto"}, {"severaldbuser", false}};
    QCOMPARE(journal.first().args, expected);

    // A port typed in is written.
    page->loadSettings();
    child<QSpinBox>("dbPort")->setValue(3307);
    QTest::mouseClick(child<QPushButton>("dbOkButton"), Qt::LeftButton);
    QCOMPARE(store->value(QStringLiteral("DB/Values/port")).toString(), QStringLiteral("3307"));
}

void TestSystemSetupPages::namesJournalTheirChange()
{
    page->loadSettings();
    auto *name = child<QLineEdit>("enterpriseNameEdit");
    name->setFocus();
    // The slot is invoked directly, standing for an edit that ended without a change of text: it
    // must leave the journal empty.
    QMetaObject::invokeMethod(page.get(), "on_enterpriseNameEdit_editingFinished");
    QVERIFY(journal.isEmpty());
    name->setText(QStringLiteral("Завод"));
    QMetaObject::invokeMethod(page.get(), "on_enterpriseNameEdit_editingFinished");
    QCOMPARE(settingsStore()->value(QStringLiteral("Information/EnterpriseName")).toString(),
             QStringLiteral("Завод"));
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text,
             QStringLiteral("Изменение названия предприятия: \"%{old}%\" -> \"%{new}%\""));
    // The old name is empty because init cleared the store.
    QCOMPARE(journal.first().args, (QJsonObject {{"old", ""}, {"new", "Завод"}}));
}

void TestSystemSetupPages::bindingNeedsSaveAndTheAnswerThree_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::newRow("Save, 3") << int(QMessageBox::Save) << "3" << true;
    QTest::newRow("Save, 4") << int(QMessageBox::Save) << "4" << false;
    QTest::newRow("Save, three") << int(QMessageBox::Save) << "три" << false;
    // The typed text is the right one here, so this row shows that 3 alone does not bind without
    // Save.
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "3" << false;
}

void TestSystemSetupPages::bindingNeedsSaveAndTheAnswerThree()
{
    QFETCH(int, answer);
    QFETCH(QString, typed);
    QFETCH(bool, stored);
    page->loadSettings();
    page->show();
    // The answer and the text are prepared before the click, because the recorder needs them while
    // the click is still being handled.
    boxes->answer = QMessageBox::StandardButton(answer);
    boxes->texts = QStringList {typed};
    auto *box = child<QCheckBox>("chkBindingSensSerialMumber");
    // A check box reacts only over its indicator and label, so the click goes 6 pixels from the
    // left edge at half height; the centre of a widely stretched box could miss.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Изменение привязки"));
    QCOMPARE(binding, stored);
    // After a refusal the tick must go back too, so that the box and the binding agree.
    QCOMPARE(box->isChecked(), stored);
}

void TestSystemSetupPages::autoStartIsADesktopEntryWrittenReadBackAndRemoved()
{
    const QString entry = configDir().path() + QStringLiteral("/autostart/Veltonimar.desktop");
    QCOMPARE(autoStartFilePath(), entry);
    page->loadSettings();
    QVERIFY(!child<QCheckBox>("autoStart")->isChecked());
    child<QCheckBox>("autoStart")->setChecked(true);
    child<QSpinBox>("edtDelayStart")->setValue(25);
    QTest::mouseClick(child<QPushButton>("startSaveButton"), Qt::LeftButton);
    QVERIFY(boxes->boxes.isEmpty());
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The line breaks on both sides make this match the whole Exec line, so extra arguments or a
    // missing quote would fail it.
    QVERIFY2(text.contains(QStringLiteral("\nExec=")
                           + QStringLiteral("\"%1\"").arg(QCoreApplication::applicationFilePath())
                           + QLatin1Char('\n')),
             qPrintable(text));
    QCOMPARE(settingsStore()->value(QStringLiteral("StartAndClose/StartDelay")).toInt(), 25);

    // Read back by the next opening, then removed.
    FacilityInformationSetupWidget again;
    // A fresh page has no earlier widget state, so its tick can only come from what was saved.
    again.loadSettings();
    auto *autoStart = again.findChild<QCheckBox *>(QStringLiteral("autoStart"));
    QVERIFY(autoStart->isChecked());
    autoStart->setChecked(false);
    QTest::mouseClick(again.findChild<QPushButton *>(QStringLiteral("startSaveButton")),
                      Qt::LeftButton);
    QVERIFY(!QFile::exists(entry));

    // Characters an Exec line reserves are escaped inside the quotes.
    QCOMPARE(quotedExecArgument(QStringLiteral("/opt/a \"b\" $c`d\\e")),
             QStringLiteral("\"/opt/a \\\"b\\\" \\$c\\`d\\\\e\""));
}

void TestSystemSetupPages::opcReadAgeReadsAsItsText_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("text");
    // The age of 5 is recent, yet the text must be empty, since a server that is off has no reads
    // to report.
    QTest::newRow("off") << false << qint64(5) << "";
    QTest::newRow("1000 s") << true << qint64(1000) << ": OPC Считывал данные 1000 сек. назад";
    // Together with the row above this fixes the limit: 1000 seconds still shows the age, 1001
    // gives the warning.
    QTest::newRow("1001 s") << true << qint64(1001) << ": Внимание! OPC давно не обращался";
}

void TestSystemSetupPages::opcReadAgeReadsAsItsText()
{
    QFETCH(bool, enabled);
    QFETCH(qint64, age);
    opcEnabled = enabled;
    opcAge = age;
    page->loadSettings();
    QCOMPARE(child<QCheckBox>("chkOPCenable")->isChecked(), enabled);
    QTEST(child<QLabel>("lblHowLongOPC")->text(), "text");
}

void TestSystemSetupPages::withoutTheRightOnlyTheAboutBoxIsOpen()
{
    page->loadSettings();
    QVERIFY(child<QPushButton>("dbOkButton")->isEnabled());
    // The user changes while the page is open.
    actWithSystemRight(false);
    const QList<QPushButton *> buttons = page->findChildren<QPushButton *>();
    // Checking all buttons, not a list of names, makes a button added later fail here unless it
    // follows the right.
    for (QPushButton *button : buttons)
        QVERIFY2(button->isEnabled() == (button->objectName() == QLatin1String("btnShowMyInfo")),
                 qPrintable(button->objectName()));
    for (const char *name : {"autoStart", "chkOPCenable", "chkBindingSensSerialMumber", "type"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
    // These fields are expected to turn read-only, not disabled, so a different property is
    // checked.
    for (const char *name : {"enterpriseNameEdit", "dbConnection", "dbUser"})
        QVERIFY2(child<QLineEdit>(name)->isReadOnly(), name);

    // A write that still reaches the page is refused.
    child<QLineEdit>("dbConnection")->setText(QStringLiteral("elsewhere"));
    QMetaObject::invokeMethod(page.get(), "on_dbOkButton_clicked");
    // init left the store empty, so the mere presence of the key would show that the write went
    // through.
    QVERIFY(!settingsStore()->contains(QStringLiteral("DB/Values/host")));

    QTest::mouseClick(child<QPushButton>("btnShowMyInfo"), Qt::LeftButton);
    // The count of exactly 1 also shows that the refused write above brought up no box of its own.
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("О Программе"));
    QVERIFY(boxes->boxes.first().text.startsWith(QStringLiteral("Вельтонимар ЗРВ версия: 2.8.2")));
}

// The include below brings in the generated meta-object code, which is needed because the Q_OBJECT
// class is defined in a .cpp file.
VELTONIMAR_TEST_MAIN(TestSystemSetupPages)

#include "tst_systemsetuppages.moc"
