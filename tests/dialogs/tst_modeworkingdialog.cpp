// The working-mode editor on the offscreen platform over working periods: the minutes shown
// as "H:mm", the page of each mode, a mode or a time it cannot show, and a save that writes
// through the period's setters only what differs from the period.

#include "dialogs/modeworkingdialog.h"
#include "model/iveltoworkingperiod.h"
#include "testapplication.h"

#include <QComboBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QtTest>

namespace {

// A working period that also records which of its setters ran, with what.
class RecordingPeriod : public OwnedWorkingPeriod
{
public:
    RecordingPeriod(int mode, int from, int to)
    {
        type.value = mode;
        fromMin.value = from;
        toMin.value = to;
    }
    void setType(int value) override
    {
        calls << QStringLiteral("type=%1").arg(value);
        OwnedWorkingPeriod::setType(value);
    }
    void setFromMin(int value) override
    {
        calls << QStringLiteral("from=%1").arg(value);
        OwnedWorkingPeriod::setFromMin(value);
    }
    void setToMin(int value) override
    {
        calls << QStringLiteral("to=%1").arg(value);
        OwnedWorkingPeriod::setToMin(value);
    }
    QStringList calls;
};

} // namespace

class TestModeWorkingDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newEditorIsOffWithItsThreeModes();
    void minutesShowAsHoursAndMinutes_data();
    void minutesShowAsHoursAndMinutes();
    void eachModeShowsItsPage_data();
    void eachModeShowsItsPage();
    void saveWritesOnlyWhatDiffers_data();
    void saveWritesOnlyWhatDiffers();
    void saveWithoutAPeriodWritesNothing();

private:
    template<class T> T *child(const char *name) const
    {
        T *found = editor->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }
    QComboBox *combo() const { return child<QComboBox>("modeWorkingCombo"); }
    QStackedWidget *stack() const { return child<QStackedWidget>("stackedWidget"); }
    QTimeEdit *fromEdit() const { return child<QTimeEdit>("modeWorkingRangeFromEdit"); }
    QTimeEdit *toEdit() const { return child<QTimeEdit>("modeWorkingRangeToEdit"); }

    ModeWorkingDialog *editor = nullptr;
};

void TestModeWorkingDialog::init()
{
    editor = new ModeWorkingDialog;
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
}

void TestModeWorkingDialog::cleanup()
{
    delete editor;
    editor = nullptr;
}

void TestModeWorkingDialog::newEditorIsOffWithItsThreeModes()
{
    QCOMPARE(editor->title(), QStringLiteral("Режим работы"));
    QCOMPARE(editor->windowTitle(), QStringLiteral("GroupBox"));
    QCOMPARE(combo()->count(), 3);
    QCOMPARE(combo()->itemText(0), QStringLiteral("Выключен"));
    QCOMPARE(combo()->itemText(1), QStringLiteral("Всегда"));
    QCOMPARE(combo()->itemText(2), QStringLiteral("Диапазон"));
    QCOMPARE(combo()->currentIndex(), 0);
    QCOMPARE(stack()->currentWidget()->objectName(), QStringLiteral("modeWorkingOffPage"));
    QCOMPARE(fromEdit()->displayFormat(), QStringLiteral("H:mm"));
    QCOMPARE(toEdit()->displayFormat(), QStringLiteral("H:mm"));
    QCOMPARE(editor->workingPeriod(), nullptr);
    // The operator's choice turns the page too.
    combo()->setCurrentIndex(2);
    QCOMPARE(stack()->currentWidget()->objectName(), QStringLiteral("modeWorkingRangePage"));
}

void TestModeWorkingDialog::minutesShowAsHoursAndMinutes_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("570") << 570 << "9:30";
    QTest::newRow("0") << 0 << "0:00";
    QTest::newRow("1439") << 1439 << "23:59";
    // No time of day: the field keeps what it showed (the 7:05 of the period bound before).
    QTest::newRow("1440") << 1440 << "7:05";
    QTest::newRow("-1") << -1 << "7:05";
}

void TestModeWorkingDialog::minutesShowAsHoursAndMinutes()
{
    QFETCH(int, minutes);
    QFETCH(QString, shown);
    RecordingPeriod before(2, 425, 425);
    editor->setWorkingPeriod(&before);
    RecordingPeriod period(2, minutes, minutes);
    editor->setWorkingPeriod(&period);
    QCOMPARE(fromEdit()->text(), shown);
    QCOMPARE(toEdit()->text(), shown);
    // A range end before its start is shown as it is.
    RecordingPeriod overMidnight(2, 1320, minutes);
    editor->setWorkingPeriod(&overMidnight);
    QCOMPARE(fromEdit()->text(), QStringLiteral("22:00"));
    QCOMPARE(toEdit()->text(), shown);
    QVERIFY(before.calls.isEmpty() && period.calls.isEmpty() && overMidnight.calls.isEmpty());
}

void TestModeWorkingDialog::eachModeShowsItsPage_data()
{
    QTest::addColumn<int>("before"); // the mode of the period bound first
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::newRow("off") << 2 << 0 << 0 << "modeWorkingOffPage";
    QTest::newRow("always") << 0 << 1 << 1 << "modeWorkingAlwaysPage";
    QTest::newRow("range") << 0 << 2 << 2 << "modeWorkingRangePage";
    // A mode the combo does not offer: no current item, the page shown stays.
    QTest::newRow("5 after always") << 1 << 5 << -1 << "modeWorkingAlwaysPage";
    QTest::newRow("-1 after range") << 2 << -1 << -1 << "modeWorkingRangePage";
}

void TestModeWorkingDialog::eachModeShowsItsPage()
{
    QFETCH(int, before);
    QFETCH(int, mode);
    QFETCH(int, index);
    QFETCH(QString, page);
    RecordingPeriod first(before, 0, 0);
    editor->setWorkingPeriod(&first);
    RecordingPeriod period(mode, 480, 1020);
    editor->setWorkingPeriod(&period);
    QCOMPARE(editor->workingPeriod(), &period);
    QCOMPARE(combo()->currentIndex(), index);
    QCOMPARE(stack()->currentWidget()->objectName(), page);
    // Showing is no writing, and neither is saving what is shown.
    editor->save();
    QCOMPARE(period.calls, QStringList());
    QCOMPARE(period.getType(), mode);
}

void TestModeWorkingDialog::saveWritesOnlyWhatDiffers_data()
{
    QTest::addColumn<QList<int>>("stored"); // mode, from, to
    QTest::addColumn<int>("pick"); // the mode the operator picks, -1 for none
    QTest::addColumn<QString>("from"); // the times typed, empty for none
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("after");

    QTest::newRow("nothing changed") << QList<int> {2, 570, 1020} << -1 << QString() << QString()
                                     << QStringList() << QList<int> {2, 570, 1020};
    QTest::newRow("the mode only") << QList<int> {1, 570, 1020} << 2 << QString() << QString()
                                   << QStringList {"type=2"} << QList<int> {2, 570, 1020};
    QTest::newRow("the start only") << QList<int> {2, 570, 1020} << -1 << "8:15" << QString()
                                    << QStringList {"from=495"} << QList<int> {2, 495, 1020};
    QTest::newRow("all three") << QList<int> {0, 0, 0} << 2 << "22:00"
                               << "6:30" << QStringList {"type=2", "from=1320", "to=390"}
                               << QList<int> {2, 1320, 390};
    QTest::newRow("the mode back to what is stored")
        << QList<int> {1, 0, 0} << 1 << QString() << QString() << QStringList()
        << QList<int> {1, 0, 0};
    // A stored value the editor cannot show stays while its field is left alone, and the
    // operator's time replaces it.
    QTest::newRow("1440 left alone") << QList<int> {7, 1440, 1500} << 2 << QString() << QString()
                                     << QStringList {"type=2"} << QList<int> {2, 1440, 1500};
    QTest::newRow("1440 replaced") << QList<int> {2, 1440, 1440} << -1 << "12:00" << QString()
                                   << QStringList {"from=720"} << QList<int> {2, 720, 1440};
}

void TestModeWorkingDialog::saveWritesOnlyWhatDiffers()
{
    QFETCH(QList<int>, stored);
    QFETCH(int, pick);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, calls);
    QFETCH(QList<int>, after);

    RecordingPeriod period(stored.at(0), stored.at(1), stored.at(2));
    editor->setWorkingPeriod(&period);
    if (pick >= 0)
        combo()->setCurrentIndex(pick);
    if (!from.isEmpty())
        fromEdit()->setTime(QTime::fromString(from, QStringLiteral("H:mm")));
    if (!to.isEmpty())
        toEdit()->setTime(QTime::fromString(to, QStringLiteral("H:mm")));
    editor->save();
    QCOMPARE(period.calls, calls);
    QCOMPARE((QList<int> {period.getType(), period.getFromMin(), period.getToMin()}), after);
    // A second save finds nothing that differs.
    period.calls.clear();
    editor->save();
    QCOMPARE(period.calls, QStringList());
}

void TestModeWorkingDialog::saveWithoutAPeriodWritesNothing()
{
    {
        RecordingPeriod gone(2, 60, 120);
        editor->setWorkingPeriod(&gone);
    }
    // The period went away: the editor lets it go.
    QCOMPARE(editor->workingPeriod(), nullptr);
    combo()->setCurrentIndex(1);
    editor->save();
    QCOMPARE(editor->workingPeriod(), nullptr);
}

VELTONIMAR_TEST_MAIN(TestModeWorkingDialog)
#include "tst_modeworkingdialog.moc"
