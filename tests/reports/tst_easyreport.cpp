// The simplified-report form on the offscreen platform: its widgets as the designer form lays
// them out, the texts and flag it hands over, its folder and its calendars.

#include "base/programdir.h"
#include "recorders.h"
#include "reports/easyreport.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

// Each test builds its own EasyReport, sets it up through its setters or simulated clicks and
// keys, and reads the outcome from child widgets, getters or the formDoneReport signal. Widgets
// are found by object name, so those names are part of what is checked. The only state the tests
// share is the temporary program folder, which initTestCase must install before the form is asked
// for its default folder.
class TestEasyReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void widgetsSitInTheirGridCells_data();
    void widgetsSitInTheirGridCells();
    void tabOrderIsTheOrderOfCreation();
    void confirmHandsOverTheFieldsInFixedFormats();
    void emptyFolderShowsDotsAndGivesTheProgramsEasyReports();
    void pressOnTheFolderLabelChoosesAFolder();
    void calendarsAreReusedAndCopyTheDate();
    void cancelHandsOverNothing();

private:
    // Matches the object name and the type W together, so a widget of another class under that
    // name gives null. Callers use the result directly, so both must be exactly what the form
    // uses.
    template<class W> static W *child(QWidget *form, const char *name)
    {
        return form->findChild<W *>(QLatin1String(name));
    }
    // A member, not a local of initTestCase, because QTemporaryDir removes its folder on
    // destruction and later tests still work inside it.
    QTemporaryDir programDir;
};

void TestEasyReport::initTestCase()
{
    QVERIFY(programDir.isValid());
    // programDirPath() gives a reference, so this assignment moves the program folder for the
    // whole run. A test that points it elsewhere has to put it back.
    programDirPath() = programDir.path();
}

void TestEasyReport::widgetsSitInTheirGridCells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    QTest::addColumn<QString>("text");
    struct Cell
    {
        const char *name;
        const char *className;
        int row, column, span;
        const char *text;
    };
    // Grid row, column and column span, then the caption. The separator in row 9 spans columns 0
    // to 3, the four that hold the two dates and their calendar buttons in row 11. No entry stands
    // in row 8 or in rows 14 to 16.
    const Cell cells[] = {
        {"lblFabricName", "QLabel", 0, 0, 1, "Название предприятия"},
        {"edtFabricName", "QLineEdit", 1, 0, 6, ""},
        {"lblGraphName", "QLabel", 2, 0, 1, "Название графика"},
        {"edtGraphName", "QLineEdit", 3, 0, 6, ""},
        {"lblAddress", "QLabel", 4, 0, 1, "Адрес"},
        {"edtAddress", "QLineEdit", 5, 0, 6, ""},
        {"lblResponsible", "QLabel", 6, 0, 1, "Ответственное лицо"},
        {"edtResponsible", "QLineEdit", 7, 0, 6, ""},
        {"line", "QFrame", 9, 0, 4, ""},
        {"lblDtReport", "QLabel", 10, 0, 2, "Отчетный период"},
        {"lblTimeReport", "QLabel", 10, 4, 1, "Отчетное время"},
        {"edtDtStart", "QDateEdit", 11, 0, 1, ""},
        {"btnCalendarFrom", "QPushButton", 11, 1, 1, ""},
        {"edtDtEnd", "QDateEdit", 11, 2, 1, ""},
        {"btnCalendarTo", "QPushButton", 11, 3, 1, ""},
        {"edtDt1", "QTimeEdit", 11, 4, 1, ""},
        {"edtDt2", "QTimeEdit", 11, 5, 1, ""},
        {"chkShowTimeMeasure", "QCheckBox", 12, 0, 1, "Указывать время замера"},
        {"line_3", "QFrame", 13, 0, 6, ""},
        {"lblPath", "QLabel", 17, 0, 3, "Путь для сохранения файлов"},
        {"edtPath", "QLabel", 18, 0, 6, ""},
        {"btnCancel", "QPushButton", 19, 4, 1, "Отменить"},
        {"btnMadeReport", "QPushButton", 19, 5, 1, "Сформировать"},
    };
    // The object name doubles as the row's tag, so a failure names its widget. The captions hold
    // Cyrillic and need fromUtf8, while the names are plain ASCII.
    for (const Cell &c : cells)
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.className)
                              << c.row << c.column << c.span << QString::fromUtf8(c.text);
}

void TestEasyReport::widgetsSitInTheirGridCells()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    EasyReport form;
    QCOMPARE(form.objectName(), QStringLiteral("EasyReport"));
    // Read before the form is shown, so this is the size its constructor leaves.
    QCOMPARE(form.size(), QSize(573, 353));
    auto *grid = qobject_cast<QGridLayout *>(form.layout());
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), QStringLiteral("gridLayout"));
    // Searched as a plain QWidget, so that a widget of the wrong class is reported by the class
    // name comparison and not as a widget not found.
    QWidget *w = form.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    // The start values match no table entry. indexOf gives -1 for a widget outside the grid,
    // getItemPosition then leaves these variables as they are, and the comparison of the row
    // fails.
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
    // QTEST fetches the expected value from the named column itself, which is why row, column and
    // columnSpan have no QFETCH above.
    QTEST(row, "row");
    QTEST(column, "column");
    QTEST(columnSpan, "columnSpan");
    QCOMPARE(rowSpan, 1);
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), name == QLatin1String("edtPath") ? QString() : text);
    // The cast to QAbstractButton takes in the check box as well as the push buttons. For the
    // calendar buttons the expected text is empty.
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        QCOMPARE(button->text(), text);
    // QLabel derives from QFrame, so the cast alone would let labels in. The class name keeps this
    // to the two separator lines.
    if (auto *frame = qobject_cast<QFrame *>(w); frame && className == QLatin1String("QFrame")) {
        QCOMPARE(frame->frameShape(), QFrame::HLine);
        QCOMPARE(frame->frameShadow(), QFrame::Sunken);
    }
    if (name.startsWith(QLatin1String("btnCalendar"))) {
        // Only the icon, from the resources.
        const QIcon icon = static_cast<QPushButton *>(w)->icon();
        QVERIFY(!icon.isNull());
        // A QIcon made from a file name is not null even when the image cannot be loaded. Only
        // asking for a pixmap shows that the resource is there.
        QVERIFY(!icon.pixmap(16, 16).isNull());
    }
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
}

void TestEasyReport::tabOrderIsTheOrderOfCreation()
{
    EasyReport form;
    const QStringList order
        = {"btnCalendarFrom", "edtDtStart",     "chkShowTimeMeasure", "edtDtEnd",
           "btnCalendarTo",   "edtDt1",         "btnMadeReport",      "edtDt2",
           "btnCancel",       "edtResponsible", "edtAddress",         "edtGraphName",
           "edtFabricName"};
    // Labels and lines take no focus; the focusable widgets follow one another in the order
    // the form creates them.
    QWidget *w = child<QWidget>(&form, "btnCalendarFrom");
    // Starts at 1 because the first name of the list is the widget the walk sets out from.
    for (int i = 1; i < order.size(); ++i) {
        w = w->nextInFocusChain();
        // Widgets whose parent is not the form are skipped too: a date or time edit has an inner
        // line edit that stands in the same focus chain.
        while (w && (w->focusPolicy() == Qt::NoFocus || w->parentWidget() != &form))
            w = w->nextInFocusChain();
        QVERIFY(w);
        QCOMPARE(w->objectName(), order.at(i));
    }
}

void TestEasyReport::confirmHandsOverTheFieldsInFixedFormats()
{
    // Made on the heap because the form deletes itself after confirming. The QPointer turns null
    // at that moment, which the last check waits for.
    auto *form = new EasyReport;
    QPointer<EasyReport> alive(form);
    form->setFabricName(QStringLiteral("Завод"));
    form->setGraphName(QStringLiteral("Склад №1"));
    form->setAddress(QStringLiteral("ул. Ленина, 1"));
    form->setResponsible(QStringLiteral("Иванов"));
    const QString folder = programDir.filePath(QStringLiteral("chosen"));
    form->setPath(folder);
    form->setDateStart(QDate(2025, 3, 1));
    form->setDateEnd(QDate(2025, 3, 7));
    // Seconds are set in the first time and left out of the second, to show that both are handed
    // over as hh:mm:ss: 08:00:05 and 17:30:00.
    form->setTime1(QTime(8, 0, 5));
    form->setTime2(QTime(17, 30));
    form->setShowTimeMeasure(true);
    form->show();
    // A spy records only what is emitted after it is attached, so it has to come before the click.
    QSignalSpy done(form, &EasyReport::formDoneReport);
    QTest::mouseClick(child<QPushButton>(form, "btnMadeReport"), Qt::LeftButton);
    QCOMPARE(done.count(), 1);
    const QList<QVariant> args = done.takeFirst();
    // Nine texts in the order of the list below, then the flag for showing measuring times as the
    // tenth argument.
    QCOMPARE(args.size(), 10);
    const QStringList texts = {"Завод",      "Склад №1",   "ул. Ленина, 1", "Иванов",  folder,
                               "01.03.2025", "07.03.2025", "08:00:05",      "17:30:00"};
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(args.at(i).toString(), texts.at(i));
    QCOMPARE(args.at(9).toBool(), true);
    // The form is already hidden but still exists, so its button can be read here. After the final
    // wait the raw pointer must not be used.
    QCOMPARE(child<QPushButton>(form, "btnMadeReport")->text(), QStringLiteral("Ожидайте.."));
    QVERIFY(!child<QPushButton>(form, "btnMadeReport")->isEnabled());
    QVERIFY(!form->isVisible());
    QTRY_VERIFY(alive.isNull());
}

void TestEasyReport::emptyFolderShowsDotsAndGivesTheProgramsEasyReports()
{
    const QString expected = programDir.filePath(QStringLiteral("EasyReports"));
    // Another test also makes the form fall back to this folder. Removing it first means that its
    // existence below is the work of getPath().
    QDir(expected).removeRecursively();
    EasyReport form;
    form.setPath(QString());
    // The dots are only for display. getPath() gives the default folder instead of them and
    // creates it, as the next checks show.
    QCOMPARE(child<QLabel>(&form, "edtPath")->text(), QStringLiteral("..."));
    QCOMPARE(form.getPath(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    // A program folder where nothing can be made: the folder itself.
    const QString kept = programDirPath();
    // An ordinary file takes the place of the program folder. No subfolder can be made under a
    // file, so getPath() has to fall back to the program path itself.
    const QString blocked = programDir.filePath(QStringLiteral("blocked"));
    QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
    programDirPath() = blocked;
    QCOMPARE(form.getPath(), blocked);
    programDirPath() = kept;
}

void TestEasyReport::pressOnTheFolderLabelChoosesAFolder()
{
    MessageBoxRecorder boxes;
    const QString chosen = programDir.filePath(QStringLiteral("picked"));
    // The recorder answers the folder questions from this list in order: the first gets a folder,
    // the second an empty string, which counts as cancelled.
    boxes.folders = QStringList {chosen, QString()};
    EasyReport form;
    form.setPath(QString());
    form.show();
    QLabel *label = child<QLabel>(&form, "edtPath");
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.at(0).kind, QStringLiteral("folder"));
    // With no folder chosen yet, the dialog opens in the default folder and not at the dots on the
    // label.
    QCOMPARE(boxes.asked.at(0).dir, programDir.filePath(QStringLiteral("EasyReports")));
    QCOMPARE(label->text(), chosen);
    QCOMPARE(form.getPath(), chosen);
    // Cancelled: nothing changes.
    QTest::keyClick(label, Qt::Key_Space);
    // The space key on the label asks as a click does, and the dialog now starts from the folder
    // picked before.
    QCOMPARE(boxes.asked.size(), 2);
    QCOMPARE(boxes.asked.at(1).dir, chosen);
    QCOMPARE(label->text(), chosen);
}

void TestEasyReport::calendarsAreReusedAndCopyTheDate()
{
    EasyReport form;
    form.setDateStart(QDate(2025, 3, 1));
    form.setDateEnd(QDate(2025, 3, 7));
    form.show();
    QTest::mouseClick(child<QPushButton>(&form, "btnCalendarFrom"), Qt::LeftButton);
    QCalendarWidget *calendar = form.startCalendar();
    QVERIFY(calendar);
    QVERIFY(calendar->isVisible());
    // No parent widget means that the calendar is a window of its own, not a part of the form's
    // layout.
    QVERIFY(!calendar->parentWidget());
    QCOMPARE(calendar->windowTitle(), QStringLiteral("Дата начала отчёта"));
    QCOMPARE(calendar->minimumDate(), QDate(2010, 1, 1));
    QCOMPARE(calendar->maximumDate(), QDate(2070, 1, 1));
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 1));
    // Selecting in the calendar is enough to change the form's date field, and the calendar stays
    // open afterwards.
    calendar->setSelectedDate(QDate(2025, 2, 20));
    QCOMPARE(child<QDateEdit>(&form, "edtDtStart")->date(), QDate(2025, 2, 20));
    QVERIFY(calendar->isVisible());
    // Outside the range nothing can be picked.
    calendar->setSelectedDate(QDate(2009, 12, 31));
    QVERIFY(calendar->selectedDate() >= QDate(2010, 1, 1));
    QTest::mouseClick(child<QPushButton>(&form, "btnCalendarFrom"), Qt::LeftButton);
    // The same object must come back on the second click. A new calendar per click would fail
    // here.
    QCOMPARE(form.startCalendar(), calendar);

    QTest::mouseClick(child<QPushButton>(&form, "btnCalendarTo"), Qt::LeftButton);
    QVERIFY(form.endCalendar() && form.endCalendar() != calendar);
    QCOMPARE(form.endCalendar()->windowTitle(), QStringLiteral("Дата конца отчёта"));
    form.endCalendar()->setSelectedDate(QDate(2025, 3, 9));
    QCOMPARE(child<QDateEdit>(&form, "edtDtEnd")->date(), QDate(2025, 3, 9));
}

void TestEasyReport::cancelHandsOverNothing()
{
    auto *form = new EasyReport;
    QPointer<EasyReport> alive(form);
    form->show();
    QSignalSpy done(form, &EasyReport::formDoneReport);
    QTest::mouseClick(child<QPushButton>(form, "btnCancel"), Qt::LeftButton);
    QVERIFY(!form->isVisible());
    QTRY_VERIFY(alive.isNull());
    // Checked after the form is gone, so a signal sent on closing or deletion would be counted as
    // well. The spy keeps its records beyond the sender's life.
    QCOMPARE(done.count(), 0);
}

QTEST_MAIN(TestEasyReport)
#include "tst_easyreport.moc"
