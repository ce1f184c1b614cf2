// The choice of the journal's exported columns: presets, boxes, the mask written by
// "Применить", the refused empty choice, and a close without "Применить" that writes nothing.

#include "clickbox.h"
#include "mainwindow/logrendersetupdialog.h"
#include "recorders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Steps before the press: a preset index, or a box (bit) to untick as 100 + bit.
constexpr int untickBase = 100;
// Lies outside the range of masks, which the cases here show running from 0 to 63. A dialog that
// wrote nothing is thus told apart from one that wrote 0 for an empty choice.
constexpr int untouched = -7;

} // namespace

class TestJournalColumns : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void acceptWritesTheChosenColumns_data();
    void acceptWritesTheChosenColumns();
    void untickingAnyBoxSelectsTheUsersOwnJournal_data();
    void untickingAnyBoxSelectsTheUsersOwnJournal();
    void choosingTheUsersOwnJournalChangesNoBox();
    void closingWithoutApplyCancelsAndWritesNothing();

private:
    // Installed by address in init(), so it must stay alive until cleanup() takes it out again.
    // Its own list of shown boxes has the same name, hence boxes.boxes.
    MessageBoxRecorder boxes;
};

// The recorder serves every test of the class, so its list is emptied first. Otherwise a warning
// from the refused case would be counted in the next one.
void TestJournalColumns::init()
{
    boxes.boxes.clear();
    setMessageBoxes(&boxes);
}

void TestJournalColumns::cleanup()
{
    setMessageBoxes(nullptr);
}

// A mask is the sum of 1 << i over the ticked boxes, i being the place in columnBoxes(). The
// operator's journal keeps 0, 1, 2 and 5: 1 + 2 + 4 + 32 = 39. Without the time it is 63 - 4 = 59.
void TestJournalColumns::acceptWritesTheChosenColumns_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at once: all six") << QList<int>() << 63 << true;
    QTest::newRow("operator's journal: source, user, time, comment")
        << QList<int>({1}) << 39 << true;
    QTest::newRow("operator's journal, then the whole journal") << QList<int>({1, 0}) << 63 << true;
    QTest::newRow("without the time") << QList<int>({untickBase + 2}) << 59 << true;
    QTest::newRow("only the comment") << QList<int>(
        {untickBase + 0, untickBase + 1, untickBase + 2, untickBase + 3, untickBase + 4})
                                      << 32 << true;
    // The expected mask is 0 and not the untouched value: the press stores the empty choice even
    // though the dialog then refuses to close.
    QTest::newRow("none: refused, the dialog stays")
        << QList<int>({untickBase + 0, untickBase + 1, untickBase + 2, untickBase + 3,
                       untickBase + 4, untickBase + 5})
        << 0 << false;
}

void TestJournalColumns::acceptWritesTheChosenColumns()
{
    QFETCH(QList<int>, steps);
    QFETCH(int, mask);
    QFETCH(bool, accepted);
    int chosen = untouched;
    LogRenderSetupDialog dialog(&chosen);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройка экспорта журнала"));
    auto *presets = dialog.findChild<QComboBox *>(QStringLiteral("predefinedTypesComboBox"));
    QVERIFY(presets);
    QCOMPARE(presets->currentIndex(), 0);
    const QList<QCheckBox *> columnBoxes = dialog.columnBoxes();
    for (int step : steps) {
        // Step 102 means box 2, since 102 - 100 = 2. Smaller numbers go to the preset list as they
        // are, so preset indexes must stay below untickBase.
        if (step >= untickBase)
            clickBox(columnBoxes.at(step - untickBase));
        else
            presets->setCurrentIndex(step);
    }
    // Nothing is written before the press.
    QCOMPARE(chosen, untouched);
    auto *apply = dialog.findChild<QPushButton *>(QStringLiteral("acceptButton"));
    QVERIFY(apply);
    QCOMPARE(apply->text(), QStringLiteral("Применить"));
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(chosen, mask);
    if (accepted) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QVERIFY(boxes.boxes.isEmpty());
    } else {
        // Rejected is also the result a QDialog has before it finishes, so together with the
        // visible window it shows that the press did not end the dialog.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
        QCOMPARE(boxes.boxes.first().title, QString());
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("Хотя бы одна колонка должна быть выбрана"));
        // The next press with a column ticked goes through.
        clickBox(columnBoxes.at(3));
        QTest::mouseClick(apply, Qt::LeftButton);
        // Box 3 alone gives 1 << 3 = 8, which also replaces the 0 stored by the refused press.
        QCOMPARE(chosen, 8);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
}

void TestJournalColumns::untickingAnyBoxSelectsTheUsersOwnJournal_data()
{
    QTest::addColumn<int>("bit");
    const char *names[] = {"source", "user", "time", "description", "type", "comment"};
    for (int bit = 0; bit < 6; ++bit)
        QTest::newRow(names[bit]) << bit;
}

void TestJournalColumns::untickingAnyBoxSelectsTheUsersOwnJournal()
{
    QFETCH(int, bit);
    int chosen = untouched;
    LogRenderSetupDialog dialog(&chosen);
    auto *presets = dialog.findChild<QComboBox *>(QStringLiteral("predefinedTypesComboBox"));
    presets->setCurrentIndex(1);
    QCOMPARE(presets->currentIndex(), 1);
    // Flips the box instead of clearing it: preset 1 leaves bits 3 and 4 clear, so for those two
    // rows this is a tick, and for the other four an untick. Either way the preset must move on to
    // index 2.
    dialog.columnBoxes().at(bit)->setChecked(!dialog.columnBoxes().at(bit)->isChecked());
    QCOMPARE(presets->currentIndex(), 2);
    QCOMPARE(presets->currentText(), QStringLiteral("Пользовательский журнал"));
}

void TestJournalColumns::choosingTheUsersOwnJournalChangesNoBox()
{
    int chosen = untouched;
    LogRenderSetupDialog dialog(&chosen);
    auto *presets = dialog.findChild<QComboBox *>(QStringLiteral("predefinedTypesComboBox"));
    presets->setCurrentIndex(1);
    presets->setCurrentIndex(2);
    QList<bool> ticks;
    for (QCheckBox *box : dialog.columnBoxes())
        ticks << box->isChecked();
    // The ticks are still those of preset 1 (mask 39). Preset 1 is chosen first because its
    // pattern differs from the starting one, so a reset to six ticks would be noticed.
    QCOMPARE(ticks, QList<bool>({true, true, true, false, false, true}));
}

void TestJournalColumns::closingWithoutApplyCancelsAndWritesNothing()
{
    int chosen = untouched;
    LogRenderSetupDialog dialog(&chosen);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Makes the dialog's choice differ from its start, so there is something that a close could
    // wrongly write (62, with bit 0 gone).
    dialog.columnBoxes().at(0)->setChecked(false);
    QVERIFY(dialog.close());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(chosen, untouched);
    // Escape too.
    LogRenderSetupDialog again(&chosen);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTest::keyClick(&again, Qt::Key_Escape);
    QVERIFY(!again.isVisible());
    QCOMPARE(again.result(), int(QDialog::Rejected));
    QCOMPARE(chosen, untouched);
}

QTEST_MAIN(TestJournalColumns)

#include "tst_journalcolumns.moc"
