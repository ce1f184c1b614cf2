// The journal tab of the operator's window on a real journal (MariaDB): the choice of records
// by period, type, user and object as the journal receives it and shows it, older pages with
// the load-more button, comments, and the exports of the shown rows, each read back by a real
// reader (xmllint and Python's html.parser for HTML, Python's csv for CSV, pdftotext for a
// printout to PDF).

#include "app/appstartup.h"
#include "base/debuglog.h"
#include "base/reportwriterpool.h"
#include "base/settingsfile.h"
#include "channels/ichannel.h"
#include "clickbox.h"
#include "events/logprocessor.h"
#include "events/modeltablelog.h"
#include "events/wrapeventlogger.h"
#include "heldclock.h"
#include "mainwindow/combomultiline.h"
#include "mainwindow/mainwindow.h"
#include "modalanswer.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "recorders.h"
#include "testapplication.h"
#include "testfiles.h"
#include "users/user.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// The widest the journal tab makes a column to fit its texts.
constexpr int widestFittedColumnInTest = 320;

// Searches the whole tree below the object by object name, so a widget is found however deeply the
// window nests it. A wrong name or type gives null, which callers mostly use without a check.
template<class T> T *child(QObject *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// What the tab asked of the journal with its last selection request.
struct Request
{
    int count = 0;
    QList<int> ids;
    QDateTime from;
    QDateTime to;
    // Sum of 1 information, 2 warnings, 4 alarms and 8 actions; -1 stands for no choice by type.
    int mask = 0;
    // Null when the request is not limited to one user.
    User *user = nullptr;
};

// A program run of its own with its output; fails the test when it does not end well.
struct Run
{
    // Stays -1 when the program does not start or does not finish in time, so a caller's
    // comparison with 0 fails in those cases too.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and collects both output streams. It does not fail the test by
// itself: the caller has to compare exitCode with 0 before trusting the output.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    // False after 60 seconds, and also when the program could not be started. The result then
    // still holds its defaults: exit code -1 and empty output.
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The cells, headers and the values of the heading, as Python's html.parser reads them.
const char *htmlReader = R"(
import html.parser, json, sys
class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headers, self.rows, self.values, self.text = [], [], [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.row = []
        if tag in ('td', 'th') or (tag == 'u' and ('class', 'value-holder') in attrs):
            self.text = ''
    def handle_endtag(self, tag):
        if tag == 'th':
            self.headers.append(self.text)
        elif tag == 'td':
            self.row.append(self.text)
        elif tag == 'u' and self.text is not None:
            self.values.append(self.text)
        elif tag == 'tr' and self.row:
            self.rows.append(self.row)
        if tag in ('td', 'th', 'u'):
            self.text = None
    def handle_data(self, data):
        if self.text is not None:
            self.text += data
reader = Reader()
with open(sys.argv[1], encoding='utf-8') as f:
    reader.feed(f.read())
print(json.dumps({'headers': reader.headers, 'rows': reader.rows, 'values': reader.values}))
)";

// The utf-8-sig codec takes the byte order mark off the first field, and newline='' leaves line
// ends to the csv module, so a line break inside a quoted field would be seen as part of that
// field.
const char *csvReader = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';'))))
)";

// A cell of the CSV file as the program must write it: the shown text without leading white
// space and on one line; what a spreadsheet would run as a formula gets an apostrophe.
QString expectedCsvCell(const QString &shown)
{
    // The order matters: white space goes first, so that a formula hidden behind it is still met.
    // "\t=1+1" becomes "=1+1" and then "'=1+1", while "строка1\nстрока2" becomes "строка1строка2"
    // with no apostrophe.
    QString text = shown;
    while (!text.isEmpty() && text.at(0).isSpace())
        text.remove(0, 1);
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    // The exact text "- " is left as it is, while a longer text that begins with a minus, such as
    // "-15 градусов", gets the apostrophe.
    if (!text.isEmpty() && text != QLatin1String("- ")
        && QStringLiteral("=+-@\t\r").contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    return text;
}

// Brings texts into the form in which the Python readers' output is parsed, so that a whole row is
// compared at once, including the number and the order of its cells.
QJsonArray stringsOf(const QStringList &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

// Answers the column choice at once with "Применить" (all six columns).
void applyColumns(QDialog *dialog)
{
    if (auto *apply = dialog->findChild<QPushButton *>(QStringLiteral("acceptButton")))
        apply->click();
}

// A printer chooser that prints into a PDF file.
class PdfPrinterBoxes : public MessageBoxRecorder
{
public:
    // To be set before the print button is pressed, because choosePrinter() copies it into the
    // printer at that moment.
    QString pdfPath;
    bool choosePrinter(QPrinter *printer, QWidget *parent) override
    {
        // Called for its record of the question, which the test counts afterwards. Its answer is
        // dropped, since this class answers yes itself.
        MessageBoxRecorder::choosePrinter(printer, parent);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdfPath);
        return true;
    }
};

// A comment dialog during which another user takes over.
class UserChangeDuringTextBoxes : public MessageBoxRecorder
{
public:
    // Runs while the text question is still open, before the prepared answer is handed back. When
    // left empty, the class behaves like its base.
    std::function<void()> meanwhile;
    QString getText(QWidget *parent, const QString &title, const QString &label,
                    const QString &text, bool *ok) override
    {
        if (meanwhile)
            meanwhile();
        return MessageBoxRecorder::getText(parent, title, label, text, ok);
    }
};

// A double click on a cell as the platform delivers it: press and release, then the
// double-click event (QTest's double click alone sends only the last).
void doubleClick(QTableView *table, const QModelIndex &cell)
{
    // The cell must be scrolled into view beforehand: the position is taken from its visible
    // rectangle, in coordinates of the viewport, which is also the widget that receives the
    // clicks.
    const QPoint at = table->visualRect(cell).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
}

// A fixed moment for the held clock, so expected dates can be worked out exactly. Five to nine
// digits of real time never enter the comparisons.
const QDateTime nineOClock(QDate(2025, 3, 7), QTime(9, 0));

// The tool tip shown when the pointer rests on the caption of the column.
QString captionToolTip(QHeaderView *header, int column)
{
    // Tool tips are shared by the whole application, so one left from another column is hidden
    // first. Otherwise its text could be taken for this column's answer.
    QToolTip::hideText();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    // Carries both the position inside the header's viewport and the matching screen position, as
    // a real help event does. It is sent directly, so the answer can be read on the next line.
    QHelpEvent event(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(header->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

// The saves are written on a report worker: their answers are taken before a file is read.
void waitForSaves()
{
    QTRY_VERIFY_WITH_TIMEOUT(ReportWriterPool::pending().isEmpty(), 20000);
}

// Each test gets a new window from init() and logs in whom it needs. Objects are deleted again in
// cleanup(), but journal records stay in the database, so tests find their own by sender address,
// record id, object or text rather than by expecting an empty journal.
class TestJournalTab : public QObject
{
    Q_OBJECT
public:
    static void initMain() { useTestSettingsName(QStringLiteral("tst_journaltab")); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // These two read the journal's first pages: they run first.
    void loadMoreShowsTheLoadedSpanAndReturnsFiveSecondsAfterTheStatistics();
    void loadMoreWithoutAnAnswerReturnsAfterTenSeconds();

    void periodItemsSetTheDatesBackFromNow_data();
    void periodItemsSetTheDatesBackFromNow();
    void editingADateSelectsOtherPeriodAndKeepsTheDates_data();
    void editingADateSelectsOtherPeriodAndKeepsTheDates();
    void typeBoxesGiveTheMask_data();
    void typeBoxesGiveTheMask();
    void allTypesBoxFollowsTheFourBoxes();
    void userChoiceSendsTheUserOrNone_data();
    void userChoiceSendsTheUserOrNone();
    void objectChoiceSendsDevicesWithTheirChannels_data();
    void objectChoiceSendsDevicesWithTheirChannels();
    void objectChoiceIsRefilledWithDeletedObjectsOnRequest();
    void selectionShowsTheChosenRecordsOfTheJournal();
    void commentsOnlyInTheCommentColumnWithTheRight_data();
    void commentsOnlyInTheCommentColumnWithTheRight();
    void commentIsDroppedWhenTheUserChangesWhileTheDialogIsOpen_data();
    void commentIsDroppedWhenTheUserChangesWhileTheDialogIsOpen();
    void exportsReadBackCellForCell_data();
    void exportsReadBackCellForCell();
    void printToPdfReadsBack();
    void columnChoiceShapesTheFileAndItsCloseWritesNothing();
    void fileNameSuffixDecidesTheKind_data();
    void fileNameSuffixDecidesTheKind();
    void unwritableFileIsReportedInABox();
    void earlierFileIsReplacedWhole_data();
    void earlierFileIsReplacedWhole();
    void headerStateOutlivesTheWindow();
    void datesSpanTheCurrentDayUntilAPeriodIsChosen();
    void columnsFitTheirTextsWithoutAStoredLayout();
    void columnsFitRowsThatArriveAfterAnotherPageWasShown();
    void descriptionStaysInSightOnANarrowTable();
    void alarmsAndWarningsViewTakesNoNewActions();

private:
    IVeltoApplication *app() const { return getApplication(); }
    void makeWindow();
    // A new window of that size, shown, as at a start without a stored journal header.
    void showWindowWithoutStoredHeader(const QSize &size);
    // Waits until the journal store wrote the entries of the sender; their record ids.
    void journalTakes(int entries, QSignalSpy &added, void *sender, QList<int> *ids = nullptr);
    // Returns null when the application could not create an object. Channels are appended to the
    // list in the order made, so calls for several devices can share one list.
    IDevice *makeDevice(const QString &name, int channels, QList<IChannel *> *made = nullptr);
    // The flag gives the right that the comment tests need. The user gets the default password,
    // with which the tests log in.
    User *makeUser(const QString &name, bool confirmEvents);
    // Row in the tab's object list, or -1. The list has to be filled first, which happens when the
    // journal tab becomes current.
    int rowOfId(int id) const;
    // A record written by the journal for a new device of that name; its id, 0 on failure.
    int journalRecord(const QString &device, const QString &text, const QString &type);
    // The row of the record in the journal table, -1 when it is not shown.
    int rowOfRecord(int recordId) const;
    // Shows the window with the current journal and double-clicks the record's cell.
    void doubleClickRecord(int recordId, int column);
    // The rows of the nasty device of the export tests, shown in the table.
    void showExportRows();
    QStringList modelRow(int row) const;
    QStringList modelHeaders() const;

    ModelFixture fixture;
    // Owned here and replaced for every test. It is let go before the objects and the database it
    // works with.
    std::unique_ptr<MainWindow> window;
    // Overwritten by each selection request, with count telling how many came since init().
    Request request;
    // The connection's context object is the test itself, which outlives the single test function,
    // so cleanup() has to cut it by this handle. Without that, requests would be counted twice in
    // the next test.
    QMetaObject::Connection requestSeen;
    // One folder for the whole run, removed with the test object. Files from earlier tests remain
    // in it, so tests that check for a file's absence need a name of their own.
    QTemporaryDir files;
};

// The order is essential: the 500 old records are inserted before the journal is started, and the
// guest and the administrator are made while journaling of such changes is held back. The oldest
// page then has exactly the content that the two tests of older pages expect.
void TestJournalTab::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The fixture answers with the text of what went wrong, and with an empty text on success.
    const QString failed = fixture.setUp(QStringLiteral("journaltab"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    QVERIFY(files.isValid());
    // The first records of the journal: 500 of one morning, older than all the test makes,
    // on an object of an earlier installation that no longer loads.
    QVERIFY2(insertObjectRow(*fixture.db, 1, "formerObject"),
             qPrintable(fixture.db->lastAdminError()));
    QStringList values;
    for (int k = 0; k < 500; ++k) {
        // Integer division spreads the records over exactly one hour: k = 0 gives 08:00:00, k = 1
        // gives 7 seconds later, and k = 499 gives 3600 seconds, thus 09:00:00. The label tested
        // later shows just these two ends.
        const QDateTime at = QDateTime(QDate(2025, 3, 7), QTime(8, 0)).addSecs(k * 3600 / 499);
        values << QStringLiteral("(%1, 1, '%2', 1, 'info', '')")
                      .arg(k + 1)
                      .arg(at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    // One statement inserts all the rows with ids 1 to 500 given explicitly, so the oldest id is
    // known to be 1.
    QVERIFY2(fixture.db->adminExec(
                 QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, "
                                "mesType, args) VALUES ")
                 + values.join(QLatin1Char(','))),
             qPrintable(fixture.db->lastAdminError()));
    // The users the test needs write no journal entries of their own into those pages.
    WrapEventLogger::startupLoading = true;
    logProcessor.start();
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
    // Lets events queued by making the two users run while startupLoading is still set; handled
    // later, they could reach the journal.
    QCoreApplication::processEvents();
    WrapEventLogger::startupLoading = false;
}

// The guest is logged in before the window is built, so every test starts from the same user. The
// request is emptied and the connection made after that, so nothing the window's construction asks
// for is counted.
void TestJournalTab::init()
{
    QVERIFY(AnonimousUser::instance()->login(QString()));
    makeWindow();
    request = Request();
    // Copies the arguments as they were sent. The tests compare them right after the click on the
    // select button, without waiting.
    requestSeen
        = connect(&logProcessor, &LogProcessor::sigGetLogModel, this,
                  [this](QList<int> ids, QDateTime from, QDateTime to, int mask, User *user) {
                      ++request.count;
                      request.ids = ids;
                      request.from = from;
                      request.to = to;
                      request.mask = mask;
                      request.user = user;
                  });
}

// Takes the test apart from the outside in: first the connection and the window, then the objects
// they refer to.
void TestJournalTab::cleanup()
{
    disconnect(requestSeen);
    window.reset();
    setMessageBoxes(nullptr);
    AnonimousUser::instance()->login(QString());
    fixture.deleteObjects(app());
    // Made again after the objects are deleted, because init() logs the guest in and the tests log
    // the administrator in with this same password.
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
    QSettings *settings = settingsStore();
    // The heading values that showExportRows() stores would otherwise stay in the settings and
    // appear in the files of later tests.
    for (const char *key : {"EnterpriseName", "FacilityLocation", "FacilityName"})
        settings->remove(QLatin1String("Information/") + QLatin1String(key));
}

void TestJournalTab::cleanupTestCase()
{
    window.reset();
    fixture.tearDown();
}

// The new window is built before reset() destroys the earlier one, so for a moment both exist.
// Callers for whom that matters, such as those that look at the stored header, empty the pointer
// first.
void TestJournalTab::makeWindow()
{
    window.reset(new MainWindow);
    installMainWindowHooks(app(), window.get());
}

// The old window goes first, then the stored values, then the new window is made: in this order
// nothing the old one stores on its way out can reach the new one.
void TestJournalTab::showWindowWithoutStoredHeader(const QSize &size)
{
    window.reset();
    QSettings *settings = settingsStore();
    settings->remove(QStringLiteral("StartAndClose/LogTableStructure"));
    settings->remove(QStringLiteral("StartAndClose/LogTableGeometry"));
    makeWindow();
    window->resize(size);
    window->show();
    // A failure here ends only this helper; the calling test goes on to its next line.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// The address of the caller's local variable marks its entries; the value behind it does not
// matter. The spy must exist before the first addLog() call, or an early answer would be missed.
// Ids come back in the order in which the answers arrived.
void TestJournalTab::journalTakes(int entries, QSignalSpy &added, void *sender, QList<int> *ids)
{
    // Changes of names and rights made before are journaled too, under no sender.
    const auto ours = [&added, sender] {
        QList<int> written;
        for (const QList<QVariant> &answer : qAsConst(added))
            if (answer.at(0).value<void *>() == sender)
                written << answer.at(1).toInt();
        return written;
    };
    // Runs the event loop while it waits, which is how answers of the journal get to the spy. One
    // entry too many fails as well as one too few.
    QTRY_COMPARE(ours().size(), entries);
    // An id of 0 or less would mean that the entry was answered but has no record behind it.
    for (int id : ours())
        QVERIFY(id > 0);
    // Not reached when a check above failed, so the caller's list then stays as it was, in
    // practice empty.
    if (ids)
        *ids = ours();
}

// Builds the device with its humidity channels through the application, as objects of the
// installation are made. No one here deletes them: cleanup() removes them through the fixture,
// including a device left behind when a channel could not be made.
IDevice *TestJournalTab::makeDevice(const QString &name, int channels, QList<IChannel *> *made)
{
    auto *device = qobject_cast<IDevice *>(app()->createObject(VeltoDevice::staticTypeName()));
    if (!device)
        return nullptr;
    device->setName(name);
    for (int i = 0; i < channels; ++i) {
        auto *channel
            = qobject_cast<IChannel *>(app()->createObject(QStringLiteral("channel_humidity")));
        if (!channel)
            return nullptr;
        // Names count from 1 and positions from 0: the first channel of "Камера" is "Камера к1" at
        // position 0.
        channel->setName(name + QStringLiteral(" к") + QString::number(i + 1));
        channel->setDevice(device, i);
        if (made)
            made->append(channel);
    }
    return device;
}

// The role is set before the password is reset to the default one, which is what lets a test call
// login(User::defaultPassword()) at once.
User *TestJournalTab::makeUser(const QString &name, bool confirmEvents)
{
    auto *user = qobject_cast<User *>(app()->createObject(User::staticTypeName()));
    if (!user)
        return nullptr;
    user->setName(name);
    user->setConfirmEventRole(confirmEvents);
    user->resetPasswordToDefault();
    return user;
}

// Looks rows up by the object id kept in their user data and not by caption, because two devices
// may well have the same name, as they do in the object choice test.
int TestJournalTab::rowOfId(int id) const
{
    auto *objects = child<ComboMultiline>(window.get(), "logObjectsList");
    for (int row = 0; row < objects->count(); ++row)
        if (objects->itemData(row, Qt::UserRole).toInt() == id)
            return row;
    return -1;
}

// Naming the new device is journaled too, but without this sender, so journalTakes() does not
// count it and the id returned belongs to the given text.
int TestJournalTab::journalRecord(const QString &device, const QString &text, const QString &type)
{
    IDevice *made = makeDevice(device, 0);
    if (!made)
        return 0;
    QSignalSpy added(logProcessor.getStore(), &WrapEventLogger::logIsAdded);
    // Only its address is used, as the mark of this entry.
    int sender = 0;
    logProcessor.addLog(made->getId(), text, {}, nullptr, type, &sender);
    QList<int> written;
    journalTakes(1, added, &sender, &written);
    // The list is empty when waiting for the journal failed; the callers check for an id above 0.
    return written.isEmpty() ? 0 : written.first();
}

// A plain search through the id column. The row is valid only until the model changes, so callers
// ask again after events have run.
int TestJournalTab::rowOfRecord(int recordId) const
{
    ModelTableLog *model = window->journalModel();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->data(model->index(row, ModelTableLog::ColumnId)).toInt() == recordId)
            return row;
    return -1;
}

// The checks inside return from this helper alone, which is why its callers look at
// QTest::currentTestFailed() or at what was asked before they go on.
void TestJournalTab::doubleClickRecord(int recordId, int column)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Asks for the current journal, since the record was written after the window was made and a
    // selection may be shown instead.
    QTest::mouseClick(child<QPushButton>(window.get(), "currentMessagesButton"), Qt::LeftButton);
    QTRY_VERIFY(rowOfRecord(recordId) >= 0);
    // The view catches up with the rebuilt model.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    auto *table = child<QTableView>(window.get(), "logTable");
    // The row is looked up anew here, as the events handled just above may have moved the record.
    const QModelIndex cell = window->journalModel()->index(rowOfRecord(recordId), column);
    table->scrollTo(cell);
    doubleClick(table, cell);
}

// Reads the six columns that exports offer: object, user, time, description, type and comment, at
// 0 to 5. The record's number, in column 6, is not part of a file and is left out.
QStringList TestJournalTab::modelRow(int row) const
{
    ModelTableLog *model = window->journalModel();
    QStringList texts;
    for (int column = 0; column < 6; ++column)
        texts << model->data(model->index(row, column)).toString();
    return texts;
}

QStringList TestJournalTab::modelHeaders() const
{
    ModelTableLog *model = window->journalModel();
    QStringList texts;
    for (int column = 0; column < 6; ++column)
        texts << model->headerData(column, Qt::Horizontal).toString();
    return texts;
}

// Older pages --------------------------------------------------------------------------------

void TestJournalTab::loadMoreShowsTheLoadedSpanAndReturnsFiveSecondsAfterTheStatistics()
{
    auto *button = child<QPushButton>(window.get(), "btnLoadMore");
    auto *label = child<QLabel>(window.get(), "lblLogLoaded");
    auto *guard = child<QTimer>(window.get(), "loadMoreTimer");
    auto *afterStatistics = child<QTimer>(window.get(), "loadMoreAfterStatisticsTimer");
    // Checked together before use: a timer that was renamed would otherwise end the run with a
    // crash instead of a failed test.
    QVERIFY(button && label && guard && afterStatistics);
    // The window asked for the current model, of an empty journal in memory.
    QTRY_COMPARE(label->text(), QStringLiteral("текущ.: ---"));

    // The button is shut at the press itself, before any answer, so a second page cannot be asked
    // for while the first is on its way.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE(label->text(),
                 QStringLiteral("текущ.: 2025.03.07 08:00-2025.03.07 09:00 (500 зап.)"));
    // All the seeded records and no others: they fill exactly one page, and the window showed an
    // empty journal before.
    QCOMPARE(window->journalModel()->rowCount(), 500);
    // The statistics end the 10 s guard; the button comes back 5 s after them.
    QVERIFY(!guard->isActive());
    // Two timers take turns: the guard covers a journal that does not answer, and this one starts
    // with the statistics that come with an answer.
    QVERIFY(afterStatistics->isActive());
    QCOMPARE(afterStatistics->interval(), 5000);
    QVERIFY(!button->isEnabled());
    // Emits the timer's signal by name, so the window acts as if five seconds had passed and the
    // test need not wait for them.
    QMetaObject::invokeMethod(afterStatistics, "timeout");
    QVERIFY(button->isEnabled());
}

// Relies on the test before it, which loaded the records with ids 1 to 500. With id 1 in memory
// nothing older is left to fetch, so the press gets no answer and just the guard can free the
// button.
void TestJournalTab::loadMoreWithoutAnAnswerReturnsAfterTenSeconds()
{
    auto *button = child<QPushButton>(window.get(), "btnLoadMore");
    auto *guard = child<QTimer>(window.get(), "loadMoreTimer");
    auto *afterStatistics = child<QTimer>(window.get(), "loadMoreAfterStatisticsTimer");
    // Let the window's own first statistics pass.
    QTRY_VERIFY(afterStatistics->isActive());
    // Ends the wait that the window's own start caused. Left running, it could enable the button
    // later and hide what the guard does.
    QMetaObject::invokeMethod(afterStatistics, "timeout");
    // The journal in memory begins at the oldest record: no older page, no answer.
    QCOMPARE(logProcessor.getMinLogId(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QVERIFY(guard->isActive());
    QCOMPARE(guard->interval(), 10000);
    // An earlier wait after statistics does not give the button back.
    QVERIFY(!afterStatistics->isActive());
    // Gives a late answer or queued statistics the chance to come in, so that the button's shut
    // state afterwards means something.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QVERIFY(!button->isEnabled());
    // Stands for the ten seconds running out. The guard also has to stop, as otherwise it would
    // fire again later.
    QMetaObject::invokeMethod(guard, "timeout");
    QVERIFY(button->isEnabled());
    QVERIFY(!guard->isActive());
}

// Period ---------------------------------------------------------------------------------------

void TestJournalTab::periodItemsSetTheDatesBackFromNow_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("item");
    // Lengths are plain multiples of a day's 1440 minutes: a week is 7 × 1440 = 10080, and a month
    // is taken as 30 days, 43200, whatever the calendar says.
    QTest::addColumn<int>("minutes"); // -1: the dates stay
    QTest::newRow("last hour") << 0 << QStringLiteral("Последний час") << 60;
    QTest::newRow("last 3 hours") << 1 << QStringLiteral("Последние 3 часа") << 180;
    QTest::newRow("last 8 hours") << 2 << QStringLiteral("Последние 8 часов") << 480;
    QTest::newRow("last 12 hours") << 3 << QStringLiteral("Последние 12 часов") << 720;
    QTest::newRow("last day") << 4 << QStringLiteral("Последний день") << 1440;
    QTest::newRow("last 3 days") << 5 << QStringLiteral("Последние 3 дня") << 4320;
    QTest::newRow("last week") << 6 << QStringLiteral("Последняя неделя") << 10080;
    QTest::newRow("last month") << 7 << QStringLiteral("Последний месяц") << 43200;
    QTest::newRow("other period") << 8 << QStringLiteral("Другой период") << -1;
}

void TestJournalTab::periodItemsSetTheDatesBackFromNow()
{
    QFETCH(int, index);
    QFETCH(QString, item);
    QFETCH(int, minutes);
    // Stops the program's clock for the length of the test, so the end of the period can be
    // compared for equality and not within a tolerance.
    HeldClock clock(nineOClock);
    auto *range = child<QComboBox>(window.get(), "logRangeDT");
    auto *from = child<QDateTimeEdit>(window.get(), "logFromDT");
    auto *to = child<QDateTimeEdit>(window.get(), "logToDT");
    // No period is chosen in a new window; the dates it starts with are the subject of
    // datesSpanTheCurrentDayUntilAPeriodIsChosen().
    QCOMPARE(range->currentIndex(), -1);
    // Starts from another item, because a combo box sends no change when its current index is set
    // again. For "Другой период" that is the last hour, for the others it is item 8.
    range->setCurrentIndex(index == 8 ? 0 : 8);
    const QDateTime earlier(QDate(2024, 12, 1), QTime(10, 30));
    const QDateTime later(QDate(2024, 12, 2), QTime(11, 45));
    // Dates far from the held clock: a period item that failed to set them would leave December
    // 2024 standing, and for item 8 these are the very dates that must remain.
    from->setDateTime(earlier);
    to->setDateTime(later);
    range->setCurrentIndex(index);
    QCOMPARE(range->currentText(), item);
    if (minutes < 0) {
        QCOMPARE(from->dateTime(), earlier);
        QCOMPARE(to->dateTime(), later);
    } else {
        // For "Последние 3 часа" this is 180 × 60 = 10800 seconds back from 09:00, thus 06:00 of
        // the same day.
        QCOMPARE(from->dateTime(), nineOClock.addSecs(-qint64(minutes) * 60));
        QCOMPARE(to->dateTime(), nineOClock);
    }
    // The request carries the dates as they stand.
    QTest::mouseClick(child<QPushButton>(window.get(), "logSelectButton"), Qt::LeftButton);
    QCOMPARE(request.count, 1);
    QCOMPARE(request.from, from->dateTime());
    QCOMPARE(request.to, to->dateTime());
}

void TestJournalTab::editingADateSelectsOtherPeriodAndKeepsTheDates_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("from") << QStringLiteral("logFromDT");
    QTest::newRow("to") << QStringLiteral("logToDT");
}

void TestJournalTab::editingADateSelectsOtherPeriodAndKeepsTheDates()
{
    QFETCH(QString, edit);
    HeldClock clock(nineOClock);
    auto *range = child<QComboBox>(window.get(), "logRangeDT");
    auto *from = child<QDateTimeEdit>(window.get(), "logFromDT");
    auto *to = child<QDateTimeEdit>(window.get(), "logToDT");
    // The last month has the longest reach: from 09:00 on 7 March back 30 days to 09:00 on 5
    // February.
    range->setCurrentIndex(7);
    const QDateTime start = from->dateTime();
    const QDateTime end = to->dateTime();
    QCOMPARE(start, nineOClock.addDays(-30));
    // The operator ends an edit of the date with Enter, the clock having moved on.
    clock.advanceMs(3600 * 1000);
    // The clock now stands at 10:00. If the edit made the window work out the period again, both
    // dates would come out an hour later than those kept above.
    QTest::keyClick(window->findChild<QDateTimeEdit *>(edit), Qt::Key_Return);
    QCOMPARE(range->currentIndex(), 8);
    QCOMPARE(range->currentText(), QStringLiteral("Другой период"));
    QCOMPARE(from->dateTime(), start);
    QCOMPARE(to->dateTime(), end);
}

// Types ----------------------------------------------------------------------------------------

void TestJournalTab::typeBoxesGiveTheMask_data()
{
    QTest::addColumn<int>("all");
    QTest::addColumn<QList<bool>>("boxes"); // alarms, warnings, information, actions
    // The bits do not follow the order of the boxes: information is 1, warnings 2, alarms 4 and
    // actions 8. Alarms with information therefore give 4 + 1 = 5.
    QTest::addColumn<int>("mask");
    QTest::newRow("all, the four ticked")
        << int(Qt::Checked) << QList<bool>({true, true, true, true}) << -1;
    QTest::newRow("all, whatever the four show")
        << int(Qt::Checked) << QList<bool>({false, true, false, false}) << -1;
    QTest::newRow("none") << int(Qt::Unchecked) << QList<bool>({false, false, false, false}) << 0;
    QTest::newRow("information") << int(Qt::PartiallyChecked)
                                 << QList<bool>({false, false, true, false}) << 1;
    QTest::newRow("warnings") << int(Qt::PartiallyChecked)
                              << QList<bool>({false, true, false, false}) << 2;
    QTest::newRow("alarms") << int(Qt::PartiallyChecked) << QList<bool>({true, false, false, false})
                            << 4;
    QTest::newRow("actions") << int(Qt::PartiallyChecked)
                             << QList<bool>({false, false, false, true}) << 8;
    QTest::newRow("alarms and information")
        << int(Qt::PartiallyChecked) << QList<bool>({true, false, true, false}) << 5;
    // Four ticks under a partly checked "all" box give the plain sum 1 + 2 + 4 + 8 = 15. The -1
    // comes from the "all" box alone, as the second row shows from the other side.
    QTest::newRow("the four, all partly")
        << int(Qt::PartiallyChecked) << QList<bool>({true, true, true, true}) << 15;
}

void TestJournalTab::typeBoxesGiveTheMask()
{
    QFETCH(int, all);
    QFETCH(QList<bool>, boxes);
    QFETCH(int, mask);
    const QList<QCheckBox *> four {child<QCheckBox>(window.get(), "logErrorTypesCheck"),
                                   child<QCheckBox>(window.get(), "logWarningTypesCheck"),
                                   child<QCheckBox>(window.get(), "logInfoTypesCheck"),
                                   child<QCheckBox>(window.get(), "logUserTypesCheck")};
    auto *allBox = child<QCheckBox>(window.get(), "logAllTypesCheck");
    for (int i = 0; i < 4; ++i) {
        // Signals are held back because the boxes set one another when they change. Without this,
        // the row with "all" checked above a single tick could not be set up.
        const QSignalBlocker quiet(four.at(i));
        four.at(i)->setChecked(boxes.at(i));
    }
    {
        const QSignalBlocker quiet(allBox);
        allBox->setCheckState(Qt::CheckState(all));
    }
    // The mask is read from the boxes at the press, so states set in silence count just like
    // clicked ones.
    QTest::mouseClick(child<QPushButton>(window.get(), "logSelectButton"), Qt::LeftButton);
    QCOMPARE(request.count, 1);
    QCOMPARE(request.mask, mask);
}

// Walks through the links in both directions with real clicks: "all" sets the four, and the four
// decide whether "all" is checked, partly checked or clear.
void TestJournalTab::allTypesBoxFollowsTheFourBoxes()
{
    const QList<QCheckBox *> four {child<QCheckBox>(window.get(), "logErrorTypesCheck"),
                                   child<QCheckBox>(window.get(), "logWarningTypesCheck"),
                                   child<QCheckBox>(window.get(), "logInfoTypesCheck"),
                                   child<QCheckBox>(window.get(), "logUserTypesCheck")};
    auto *allBox = child<QCheckBox>(window.get(), "logAllTypesCheck");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The boxes are on the journal page, which has to be the current tab before a click can land
    // on them.
    window->findChild<QTabWidget *>(QStringLiteral("leftTabWidget"))->setCurrentIndex(3);
    const auto ticks = [&four] {
        QList<bool> on;
        for (QCheckBox *box : four)
            on << box->isChecked();
        return on;
    };
    QCOMPARE(allBox->checkState(), Qt::Unchecked);
    clickBox(allBox);
    QCOMPARE(allBox->checkState(), Qt::Checked);
    QCOMPARE(ticks(), QList<bool>({true, true, true, true}));
    clickBox(four.at(1));
    QCOMPARE(allBox->checkState(), Qt::PartiallyChecked);
    // With the warnings already cleared, unticking the other three leaves none, and the partly
    // checked state must end as well.
    for (QCheckBox *box : {four.at(0), four.at(2), four.at(3)})
        clickBox(box);
    QCOMPARE(allBox->checkState(), Qt::Unchecked);
    for (QCheckBox *box : four)
        clickBox(box);
    QCOMPARE(allBox->checkState(), Qt::Checked);
    // A click on a fully checked box clears the four; further down, the same click on a partly
    // checked box ticks them.
    clickBox(allBox);
    QCOMPARE(allBox->checkState(), Qt::Unchecked);
    QCOMPARE(ticks(), QList<bool>({false, false, false, false}));
    // From a partial "Все" a click ticks all four again.
    clickBox(four.at(2));
    QCOMPARE(allBox->checkState(), Qt::PartiallyChecked);
    clickBox(allBox);
    QCOMPARE(ticks(), QList<bool>({true, true, true, true}));
    QCOMPARE(allBox->checkState(), Qt::Checked);
}

// Users ----------------------------------------------------------------------------------------

void TestJournalTab::userChoiceSendsTheUserOrNone_data()
{
    QTest::addColumn<QString>("shown");
    // Tells whether the user gets another name between the filling of the list and the press,
    // which leaves a stale name in the box.
    QTest::addColumn<bool>("renamedAfterwards");
    QTest::addColumn<bool>("sent");
    QTest::newRow("dashes: every user") << QStringLiteral("--------") << false << false;
    QTest::newRow("a user") << QStringLiteral("Смена А") << false << true;
    QTest::newRow("a name that has gone since the filling")
        << QStringLiteral("Смена А") << true << false;
}

void TestJournalTab::userChoiceSendsTheUserOrNone()
{
    QFETCH(QString, shown);
    QFETCH(bool, renamedAfterwards);
    QFETCH(bool, sent);
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    User *user = makeUser(QStringLiteral("Смена А"), false);
    QVERIFY(user);
    // The user was made after the window had filled its lists, so without this the name would not
    // be found among the items.
    window->refillJournalFilters();
    auto *users = child<QComboBox>(window.get(), "cmbLogUserInclude");
    QCOMPARE(users->itemText(0), QStringLiteral("--------"));
    const int index = users->findText(shown);
    QVERIFY(index >= 0);
    users->setCurrentIndex(index);
    // The list is not filled again after the renaming, so it still shows "Смена А". No user has
    // that name at the press, and the request goes out without a user.
    if (renamedAfterwards)
        QCOMPARE(user->setName(QStringLiteral("Смена Б")), 2);
    QTest::mouseClick(child<QPushButton>(window.get(), "logSelectButton"), Qt::LeftButton);
    QCOMPARE(request.count, 1);
    // Compares the object itself: it has to be the very user made above and not merely one with
    // the same name.
    QCOMPARE(request.user, sent ? user : nullptr);
}

// Objects --------------------------------------------------------------------------------------

void TestJournalTab::objectChoiceSendsDevicesWithTheirChannels_data()
{
    QTest::addColumn<QStringList>("ticked"); // "D1", "C1" ... as made below
    QTest::addColumn<bool>("allObjects");
    // The ids are expected in the order of the list, each device followed by its channels, and not
    // in the order of the ticks: ticking C3 and then D1 still sends D1, C1, C2, C3.
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("a device: its id and its channels'")
        << QStringList({"D1"}) << false << QStringList({"D1", "C1", "C2"});
    QTest::newRow("a channel: its own id") << QStringList({"C2"}) << false << QStringList({"C2"});
    QTest::newRow("two devices of one caption both count")
        << QStringList({"D1", "D2"}) << false << QStringList({"D1", "C1", "C2", "D2", "C3"});
    QTest::newRow("a device and a channel of another")
        << QStringList({"C3", "D1"}) << false << QStringList({"D1", "C1", "C2", "C3"});
    // Choosing all objects sends an empty list, the same as ticking nothing: no ids means no limit
    // by object.
    QTest::newRow("all objects: nothing, the ticks go")
        << QStringList({"D1", "C3"}) << true << QStringList();
    QTest::newRow("nothing ticked: nothing") << QStringList() << false << QStringList();
}

void TestJournalTab::objectChoiceSendsDevicesWithTheirChannels()
{
    QFETCH(QStringList, ticked);
    QFETCH(bool, allObjects);
    QFETCH(QStringList, sent);
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    QList<IChannel *> channels;
    IDevice *first = makeDevice(QStringLiteral("Камера"), 2, &channels);
    IDevice *second = makeDevice(QStringLiteral("Камера"), 1, &channels);
    QVERIFY(first && second && channels.size() == 3);
    // The channel list was filled by two calls, so places 0 and 1 belong to the first device and
    // place 2 to the second. Both devices are called "Камера", so a caption would not tell them
    // apart.
    QMap<QString, int> ids {{"D1", first->getId()},
                            {"D2", second->getId()},
                            {"C1", channels.at(0)->getId()},
                            {"C2", channels.at(1)->getId()},
                            {"C3", channels.at(2)->getId()}};
    // The tab is filled when it becomes current.
    auto *tabs = child<QTabWidget>(window.get(), "leftTabWidget");
    // The devices are made before this step, so the filling that it causes already includes them.
    tabs->setCurrentIndex(3);
    auto *objects = child<ComboMultiline>(window.get(), "logObjectsList");
    // Activated rows are toggled by position, in the order given.
    for (const QString &name : ticked) {
        const int row = rowOfId(ids.value(name));
        QVERIFY2(row >= 0, qPrintable(name));
        // Sends the signal that a choice in the opened list would send, without opening the list.
        // A second signal for the same row would take the tick away again.
        emit objects->activated(row);
    }
    // Guards against two names hitting the same row, which would toggle one tick on and off and
    // leave fewer than were asked for.
    QCOMPARE(objects->checkedRows().size(), ticked.size());
    if (allObjects) {
        clickBox(child<QCheckBox>(window.get(), "logAllDevicesCheck"));
        // The ticks go at the moment of the click, before any request is made.
        QVERIFY(objects->checkedItems().isEmpty());
    }
    QTest::mouseClick(child<QPushButton>(window.get(), "logSelectButton"), Qt::LeftButton);
    QCOMPARE(request.count, 1);
    QList<int> expected;
    for (const QString &name : sent)
        expected << ids.value(name);
    // Compares the whole list, so an id sent twice or in another place fails too.
    QCOMPARE(request.ids, expected);
    // The journal table is shown.
    QCOMPARE(child<QStackedWidget>(window.get(), "centralStackedWidget")->currentWidget(),
             child<QWidget>(window.get(), "logCentralPage"));
}

void TestJournalTab::objectChoiceIsRefilledWithDeletedObjectsOnRequest()
{
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    IDevice *kept = makeDevice(QStringLiteral("Цех"), 1);
    IDevice *gone = makeDevice(QStringLiteral("Склад"), 0);
    QVERIFY(kept && gone);
    // Kept aside because the object must not be used once it has been deleted; its id is what the
    // list is searched for.
    const int goneId = gone->getId();
    app()->delObject(gone, nullptr);
    auto *tabs = child<QTabWidget>(window.get(), "leftTabWidget");
    tabs->setCurrentIndex(3);
    QVERIFY(rowOfId(kept->getId()) >= 0);
    // A deleted device is left out as long as the box for deleted objects is not ticked.
    QCOMPARE(rowOfId(goneId), -1);
    // Ticking the box fills the list again at once, without a change of tab.
    clickBox(child<QCheckBox>(window.get(), "chkNeedDeletedObjects"));
    QVERIFY(rowOfId(goneId) >= 0);
    // The rows belong to the box: the application's next model takes its own away.
    app()->getDeviceChannelTreeModel(false, {});
    QVERIFY(rowOfId(goneId) >= 0);
    // A device made later shows once the tab becomes current again.
    IDevice *later = makeDevice(QStringLiteral("Новый"), 0);
    QCOMPARE(rowOfId(later->getId()), -1);
    // Leaving the page and coming back is needed, since setting the tab that is already current
    // sends no change and would fill nothing.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(3);
    QVERIFY(rowOfId(later->getId()) >= 0);
}

// Writes four entries that differ in object, type and user, then narrows and widens the choice
// step by step. The shift user writes the oven's information and its sensor's warning; the
// administrator writes the dryer's alarm and the sensor's action.
void TestJournalTab::selectionShowsTheChosenRecordsOfTheJournal()
{
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    QList<IChannel *> channels;
    IDevice *oven = makeDevice(QStringLiteral("Печь"), 1, &channels);
    IDevice *dryer = makeDevice(QStringLiteral("Сушилка"), 0);
    User *shift = makeUser(QStringLiteral("Смена В"), false);
    QVERIFY(oven && dryer && shift);
    const int channel = channels.first()->getId();
    // The journal puts the logged-in user to an entry when none is passed, so who is logged in at
    // each addLog() decides what the user filter finds later.
    QVERIFY(shift->login(User::defaultPassword()));
    QSignalSpy added(logProcessor.getStore(), &WrapEventLogger::logIsAdded);
    int sender = 0;
    logProcessor.addLog(oven->getId(), QStringLiteral("печь: сведения"), {}, nullptr,
                        QStringLiteral("info"), &sender);
    logProcessor.addLog(channel, QStringLiteral("датчик: внимание"), {}, nullptr,
                        QStringLiteral("warning"), &sender);
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    logProcessor.addLog(dryer->getId(), QStringLiteral("сушилка: авария"), {}, nullptr,
                        QStringLiteral("error"), &sender);
    // An empty type is how an action is journaled; the check of the types below counts it among
    // the actions.
    logProcessor.addLog(channel, QStringLiteral("датчик: действие"), {}, nullptr, QString(),
                        &sender);
    // The selection reads the stored journal, so all four must be written before the first press.
    journalTakes(4, added, &sender);

    child<QTabWidget>(window.get(), "leftTabWidget")->setCurrentIndex(3);
    // Covers the last hour, in which the entries were just made, and keeps the seeded records of
    // 2025 out.
    child<QComboBox>(window.get(), "logRangeDT")->setCurrentIndex(0);
    auto *select = child<QPushButton>(window.get(), "logSelectButton");
    auto *allTypes = child<QCheckBox>(window.get(), "logAllTypesCheck");
    auto *objects = child<ComboMultiline>(window.get(), "logObjectsList");
    auto *users = child<QComboBox>(window.get(), "cmbLogUserInclude");
    // The four entries of this test among the rows shown (names given to the objects are
    // journaled too).
    const QStringList ours {QStringLiteral("печь: сведения"), QStringLiteral("датчик: внимание"),
                            QStringLiteral("сушилка: авария"), QStringLiteral("датчик: действие")};
    const auto shown = [this, &ours] {
        QStringList texts;
        ModelTableLog *model = window->journalModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text
                = model->data(model->index(row, ModelTableLog::ColumnDescription)).toString();
            if (ours.contains(text))
                texts << text;
        }
        // Sorted, so the comparison does not depend on the order of records written within the
        // same second. An entry shown twice would still be noticed, as texts are not made unique.
        texts.sort();
        return texts;
    };

    allTypes->setCheckState(Qt::Checked);
    // Ticks the oven alone. Its sensor's two entries appear as well, because the request for a
    // device includes its channels, while the dryer's alarm stays out.
    emit objects->activated(rowOfId(oven->getId()));
    QTest::mouseClick(select, Qt::LeftButton);
    QCOMPARE(shown(), QStringList({"датчик: внимание", "датчик: действие", "печь: сведения"}));

    child<QCheckBox>(window.get(), "logWarningTypesCheck")->setChecked(false);
    child<QCheckBox>(window.get(), "logUserTypesCheck")->setChecked(false);
    QTest::mouseClick(select, Qt::LeftButton);
    // With warnings and actions off, alarms and information remain: 4 + 1. The oven has no alarm,
    // so one entry is left.
    QCOMPARE(request.mask, 5);
    QCOMPARE(shown(), QStringList({"печь: сведения"}));

    allTypes->setCheckState(Qt::Checked);
    // The oven is still ticked, so both limits work together: the shift user wrote the information
    // and the warning, and the administrator's action drops out.
    users->setCurrentIndex(users->findText(QStringLiteral("Смена В")));
    QTest::mouseClick(select, Qt::LeftButton);
    QCOMPARE(shown(), QStringList({"датчик: внимание", "печь: сведения"}));

    users->setCurrentIndex(0);
    // Clears the tick on the oven. With no limit by user or object left, the dryer's alarm shows
    // for the first time.
    clickBox(child<QCheckBox>(window.get(), "logAllDevicesCheck"));
    QTest::mouseClick(select, Qt::LeftButton);
    QCOMPARE(
        shown(),
        QStringList({"датчик: внимание", "датчик: действие", "печь: сведения", "сушилка: авария"}));
}

// Comments -------------------------------------------------------------------------------------

void TestJournalTab::commentsOnlyInTheCommentColumnWithTheRight_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("right");
    QTest::addColumn<QStringList>("answers"); // empty: the dialog is cancelled
    // Kept apart from sent: a blank or a cancelled answer means that the person was asked and yet
    // nothing goes to the journal.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("sent");
    QTest::newRow("comment column with the right")
        << 5 << true << QStringList({"Проверено на месте"}) << true << true;
    QTest::newRow("description column") << 3 << true << QStringList({"x"}) << false << false;
    QTest::newRow("number column") << 6 << true << QStringList({"x"}) << false << false;
    QTest::newRow("without the right") << 5 << false << QStringList({"x"}) << false << false;
    QTest::newRow("blank comment") << 5 << true << QStringList({"   "}) << true << false;
    QTest::newRow("cancelled") << 5 << true << QStringList() << true << false;
}

void TestJournalTab::commentsOnlyInTheCommentColumnWithTheRight()
{
    QFETCH(int, column);
    QFETCH(bool, right);
    QFETCH(QStringList, answers);
    QFETCH(bool, asked);
    QFETCH(bool, sent);
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    User *viewer = makeUser(QStringLiteral("Наблюдатель"), false);
    QVERIFY(viewer);
    const int recordId = journalRecord(QStringLiteral("Котёл"), QStringLiteral("котёл: перегрев"),
                                       QStringLiteral("warning"));
    QVERIFY(recordId > 0);
    // The change of user comes after the administrator has made the device and its record, so the
    // missing right affects just the double click.
    if (!right)
        QVERIFY(viewer->login(User::defaultPassword()));

    MessageBoxRecorder boxes;
    // The prepared answers to the text question. With an empty list the recorder answers as if the
    // person had cancelled.
    boxes.texts = answers;
    QSignalSpy comments(&logProcessor, &LogProcessor::sigNewCommentNeedAdd);
    doubleClickRecord(recordId, column);
    // A failed check inside the helper returns from the helper alone; without this test the lines
    // below would report misleading failures.
    if (QTest::currentTestFailed())
        return;
    ModelTableLog *model = window->journalModel();
    QCOMPARE(boxes.asked.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(boxes.asked.first().caption, QStringLiteral("Редактирование комментария"));
    // The signal carries the comment to the journal, so counting it shows whether the window let
    // the comment through.
    QCOMPARE(comments.size(), sent ? 1 : 0);
    if (!sent)
        return;
    QCOMPARE(comments.first().at(0).toString(), QStringLiteral("Проверено на месте"));
    QCOMPARE(comments.first().at(1).toInt(), recordId);
    // The journal writes it into the record, and the table shows it.
    QTRY_VERIFY(model->data(model->index(rowOfRecord(recordId), ModelTableLog::ColumnComment))
                    .toString()
                    .contains(QStringLiteral("Проверено на месте")));
    // Reads the row straight from the database, so a comment that was merely shown in the table
    // and not stored would be caught.
    const QList<QVariantMap> stored = fixture.db->adminQuery(
        QStringLiteral("SELECT args FROM events_log WHERE id = ?"), {recordId});
    QCOMPARE(stored.size(), 1);
    QVERIFY(stored.first()
                .value(QStringLiteral("args"))
                .toString()
                .contains(QStringLiteral("Проверено на месте")));
}

void TestJournalTab::commentIsDroppedWhenTheUserChangesWhileTheDialogIsOpen_data()
{
    QTest::addColumn<bool>("guest");
    QTest::newRow("the guest takes over") << true;
    QTest::newRow("another user with the right logs in") << false;
}

void TestJournalTab::commentIsDroppedWhenTheUserChangesWhileTheDialogIsOpen()
{
    QFETCH(bool, guest);
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    // This user has the right to comment. In the second row the comment is therefore dropped
    // because the person changed, and not because a right was missing.
    User *other = makeUser(QStringLiteral("Старший"), true);
    QVERIFY(other);
    const int recordId = journalRecord(QStringLiteral("Насос"), QStringLiteral("насос: стоп"),
                                       QStringLiteral("error"));
    QVERIFY(recordId > 0);

    UserChangeDuringTextBoxes boxes;
    boxes.texts = QStringList({"поздно"});
    // Called from within getText(), thus after the window has checked the right and before it gets
    // the text back, the one stretch of time this test is about.
    boxes.meanwhile = [guest, other] {
        if (guest)
            AnonimousUser::instance()->login(QString());
        else
            other->login(User::defaultPassword());
    };
    QSignalSpy comments(&logProcessor, &LogProcessor::sigNewCommentNeedAdd);
    doubleClickRecord(recordId, ModelTableLog::ColumnComment);
    // One question was asked and a text that is not blank came back, so the missing signal can
    // come from nothing but the change of user.
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(comments.size(), 0);
}

// Exports --------------------------------------------------------------------------------------

void TestJournalTab::showExportRows()
{
    // Values for the heading of the files, chosen to hold characters that mean something in HTML,
    // in CSV and to a spreadsheet.
    QSettings *settings = settingsStore();
    settings->setValue(QStringLiteral("Information/EnterpriseName"),
                       QStringLiteral("ООО \"Рога & Копыта\" <юг>"));
    settings->setValue(QStringLiteral("Information/FacilityLocation"),
                       QStringLiteral("=cmd|' /C calc'!A0"));
    settings->setValue(QStringLiteral("Information/FacilityName"),
                       QStringLiteral("Цех; №2 \"Север\""));

    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    IDevice *device = makeDevice(QStringLiteral("Шкаф \"А\"; <1> & Co"), 0);
    QVERIFY(device);
    // Each text tries one rule of the files: quotes, separators and tags, a line break, the four
    // signs that can start a formula, a formula behind a tab, and leading spaces.
    const QStringList texts {QStringLiteral("Давление; 5 \"бар\" <норма> & выше"),
                             QStringLiteral("строка1\nстрока2"),
                             QStringLiteral("=HYPERLINK(\"http://example.org\")"),
                             QStringLiteral("+79001234567"),
                             QStringLiteral("-15 градусов"),
                             QStringLiteral("@SUM(A1)"),
                             QStringLiteral("\t=1+1"),
                             QStringLiteral("   пробелы в начале")};
    QSignalSpy added(logProcessor.getStore(), &WrapEventLogger::logIsAdded);
    int sender = 0;
    for (const QString &text : texts)
        logProcessor.addLog(device->getId(), text, {}, nullptr, QStringLiteral("info"), &sender);
    // Waits for all eight entries, since the row count compared below would otherwise depend on
    // the speed of the journal.
    journalTakes(texts.size(), added, &sender);

    child<QTabWidget>(window.get(), "leftTabWidget")->setCurrentIndex(3);
    child<QComboBox>(window.get(), "logRangeDT")->setCurrentIndex(0);
    // Information only: the device's name, journaled as an action, stays out.
    child<QCheckBox>(window.get(), "logInfoTypesCheck")->setChecked(true);
    // Limits the table to the new device, so that its rows are the eight texts and nothing else.
    emit child<ComboMultiline>(window.get(), "logObjectsList")->activated(rowOfId(device->getId()));
    QTest::mouseClick(child<QPushButton>(window.get(), "logSelectButton"), Qt::LeftButton);
    ModelTableLog *model = window->journalModel();
    QCOMPARE(model->rowCount(), texts.size());
    // The table really holds what the files must keep.
    QStringList descriptions;
    // Confirms that the difficult characters got into the table unchanged. Without this, a journal
    // that had already simplified them would make the tests of the files pass for nothing.
    for (int row = 0; row < model->rowCount(); ++row)
        descriptions << modelRow(row).at(ModelTableLog::ColumnDescription);
    for (const QString &text : texts)
        QVERIFY2(descriptions.contains(text), qPrintable(text));
    QCOMPARE(modelRow(0).at(0), QStringLiteral("Шкаф \"А\"; <1> & Co"));
}

void TestJournalTab::exportsReadBackCellForCell_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("HTML") << QStringLiteral("html");
    QTest::newRow("CSV") << QStringLiteral("csv");
}

// Checks a saved file in two ways: byte for byte against the text the window generates, and cell
// by cell against the table through a reader that is not part of the program.
void TestJournalTab::exportsReadBackCellForCell()
{
    QFETCH(QString, kind);
    showExportRows();
    if (QTest::currentTestFailed())
        return;
    MessageBoxRecorder boxes;
    const QString path = files.filePath(QStringLiteral("journal-%1.%2").arg(kind, kind));
    boxes.saveFiles = QStringList({path});
    // Counts the signal by which the window reports use by a person; one press on the save button
    // must give exactly one.
    QSignalSpy used(window.get(), &MainWindow::sigTmrLastAccessUpdate);
    // The press does not return until the column dialog is closed, so the answer to that dialog
    // has to be arranged together with the press.
    const ModalAnswer answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logSaveButton"), Qt::LeftButton);
        },
        applyColumns);
    // The press returns before the worker has written the file, so reading it without this wait
    // could find nothing or a part.
    waitForSaves();
    QVERIFY(answer.found && !answer.leftOpen);
    QCOMPARE(used.count(), 1);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.first().caption, QStringLiteral("Save as"));
    QCOMPARE(boxes.asked.first().filter,
             QStringLiteral("HyperText Markup Language file (*.html);;CSV файл(*.csv)"));
    QVERIFY(boxes.boxes.isEmpty());
    const QByteArray bytes = readFile(path);
    QVERIFY(!bytes.isEmpty());
    // The file made on the report worker holds, byte for byte, the text the tab makes for
    // printing on the GUI thread.
    QString shownText;
    // Generating the text asks for the columns again, hence a second arranged answer. Both answers
    // choose the six columns, without which the two results could not be equal.
    const ModalAnswer made = answerNextModal(
        [&] {
            shownText = kind == QLatin1String("html") ? window->logGenerateHtml()
                                                      : window->logGenerateCsv();
        },
        applyColumns);
    QVERIFY(made.found);
    QVERIFY(!shownText.isEmpty());
    // A saved CSV file starts with the UTF-8 byte order mark, which the generated text does not
    // have; HTML is written without one.
    QCOMPARE(bytes,
             (kind == QLatin1String("html") ? QByteArray() : QByteArray("\xEF\xBB\xBF"))
                 + shownText.toUtf8());
    ModelTableLog *model = window->journalModel();
    const QStringList settingsTexts {QStringLiteral("ООО \"Рога & Копыта\" <юг>"),
                                     QStringLiteral("=cmd|' /C calc'!A0"),
                                     QStringLiteral("Цех; №2 \"Север\"")};

    if (kind == QLatin1String("html")) {
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // With --noout xmllint prints no document, so an empty error stream together with exit
        // code 0 means that it had nothing to object to.
        const Run lint = run(QStringLiteral("xmllint"),
                             {QStringLiteral("--html"), QStringLiteral("--noout"), path});
        QCOMPARE(lint.exitCode, 0);
        QCOMPARE(QString::fromUtf8(lint.err), QString());
        const Run read = run(QStringLiteral("python3"),
                             {QStringLiteral("-c"), QString::fromUtf8(htmlReader), path});
        QCOMPARE(read.exitCode, 0);
        const QJsonObject page = QJsonDocument::fromJson(read.out).object();
        QCOMPARE(page.value(QStringLiteral("headers")).toArray(), stringsOf(modelHeaders()));
        // Expects the shown texts unchanged: once the reader has resolved the character
        // references, quotes, tags and ampersands must be those of the table.
        QJsonArray rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(stringsOf(modelRow(row)));
        QCOMPARE(page.value(QStringLiteral("rows")).toArray(), rows);
        // The heading holds the three stored settings followed by the name of the monitoring
        // system, which is not among the settings written by the test.
        QCOMPARE(page.value(QStringLiteral("values")).toArray(),
                 stringsOf(settingsTexts + QStringList({"Вельтонимар-ЗРВ"})));
        return;
    }

    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // One line per record: the line break of a cell does not reach the file.
    QCOMPARE(bytes.count('\n'), 4 + model->rowCount());
    const Run read = run(QStringLiteral("python3"),
                         {QStringLiteral("-c"), QString::fromUtf8(csvReader), path});
    QCOMPARE(read.exitCode, 0);
    const QJsonArray records = QJsonDocument::fromJson(read.out).array();
    // Three heading lines and one line of captions come before the records: with the eight rows of
    // showExportRows() that makes 12.
    QCOMPARE(records.size(), 4 + model->rowCount());
    const QStringList labels {QStringLiteral("Предприятие:"),
                              QStringLiteral("Расположение объекта:"),
                              QStringLiteral("Наименование объекта:")};
    // The values of the heading follow the same rule as the cells: "=cmd|' /C calc'!A0" has to
    // come back with an apostrophe in front.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(records.at(i).toArray(),
                 stringsOf({labels.at(i), expectedCsvCell(settingsTexts.at(i))}));
    // Every line ends with ";": one empty field after the last column.
    QCOMPARE(records.at(3).toArray(), stringsOf(modelHeaders() + QStringList({QString()})));
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList expected;
        for (const QString &shown : modelRow(row))
            expected << expectedCsvCell(shown);
        // The closing separator of a line is read as one more, empty field, so seven fields are
        // expected for six columns.
        expected << QString();
        QCOMPARE(records.at(4 + row).toArray(), stringsOf(expected));
    }
}

void TestJournalTab::printToPdfReadsBack()
{
    showExportRows();
    if (QTest::currentTestFailed())
        return;
    PdfPrinterBoxes boxes;
    // Set before the press, as the printer takes the path over while it is being chosen.
    boxes.pdfPath = files.filePath(QStringLiteral("journal.pdf"));
    const ModalAnswer answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logPrintButton"), Qt::LeftButton);
        },
        applyColumns);
    QVERIFY(answer.found && !answer.leftOpen);
    // Counts the printer question alone. The column choice is a dialog of the program and is
    // answered through answerNextModal().
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.first().kind, QStringLiteral("printer"));
    // The dash as output file makes pdftotext write to its standard output, from which run()
    // collects it.
    const Run text = run(QStringLiteral("pdftotext"),
                         {QStringLiteral("-raw"), boxes.pdfPath, QStringLiteral("-")});
    QCOMPARE(text.exitCode, 0);
    // The text in the order it was drawn (-raw), cell by cell; the narrow columns of a
    // portrait page break words across lines, so the texts are compared without white space.
    const auto squeezed = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        return text;
    };
    const QString printed = QString::fromUtf8(text.out);
    // A sample of the heading, the captions and the cells. The formula text is expected without an
    // apostrophe, since that mark belongs to CSV files.
    for (const QString &expected :
         {QStringLiteral("Название предприятия:"), QStringLiteral("ООО \"Рога & Копыта\" <юг>"),
          QStringLiteral("Наименование системы мониторинга:"), QStringLiteral("Объект"),
          QStringLiteral("Комментарий"), QStringLiteral("<норма> & выше"),
          QStringLiteral("=HYPERLINK"), QStringLiteral("пробелы в начале")})
        QVERIFY2(squeezed(printed).contains(squeezed(expected)),
                 qPrintable(expected + QStringLiteral(" in:\n") + printed));
    // A cancelled printer choice prints nothing and asks for no columns.
    MessageBoxRecorder cancelled;
    const ModalAnswer none = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logPrintButton"), Qt::LeftButton);
        },
        applyColumns);
    // No dialog was met, which shows the order of the questions: the printer comes first, and the
    // columns are asked for only once there is one.
    QVERIFY(!none.found);
    QCOMPARE(cancelled.asked.size(), 1);
}

// Saves with the operator's preset, then cancels in several ways. What must hold throughout is
// that a cancelled choice touches no file and shows no box.
void TestJournalTab::columnChoiceShapesTheFileAndItsCloseWritesNothing()
{
    showExportRows();
    if (QTest::currentTestFailed())
        return;
    MessageBoxRecorder boxes;
    const QString path = files.filePath(QStringLiteral("operator.csv"));
    boxes.saveFiles = QStringList({path});
    ModalAnswer answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logSaveButton"), Qt::LeftButton);
        },
        [](QDialog *dialog) {
            // Preset 1 leaves out the description and the type, columns 3 and 4 of the table.
            dialog->findChild<QComboBox *>(QStringLiteral("predefinedTypesComboBox"))
                ->setCurrentIndex(1);
            applyColumns(dialog);
        });
    waitForSaves();
    QVERIFY(answer.found && !answer.leftOpen);
    const Run read = run(QStringLiteral("python3"),
                         {QStringLiteral("-c"), QString::fromUtf8(csvReader), path});
    QCOMPARE(read.exitCode, 0);
    const QJsonArray records = QJsonDocument::fromJson(read.out).array();
    QCOMPARE(records.at(3).toArray(),
             stringsOf({"Объект", "Пользователь", "Время", "Комментарий", QString()}));
    ModelTableLog *model = window->journalModel();
    // The cells expected in the file are columns 0, 1, 2 and 5 of the table's first row, in the
    // order of the table, with the empty last field after them.
    const QStringList first = modelRow(0);
    QCOMPARE(records.at(4).toArray(),
             stringsOf({expectedCsvCell(first.at(0)), expectedCsvCell(first.at(1)),
                        expectedCsvCell(first.at(2)), expectedCsvCell(first.at(5)), QString()}));
    QCOMPARE(records.size(), 4 + model->rowCount());

    // Closed without "Применить": the earlier file stays as it was.
    const QByteArray before = readFile(path);
    // The same path is offered again, so a file emptied or opened for writing before the column
    // choice was finished would differ from the copy taken above.
    boxes.saveFiles = QStringList({path});
    answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logSaveButton"), Qt::LeftButton);
        },
        [](QDialog *dialog) { dialog->close(); });
    waitForSaves();
    QVERIFY(answer.found && !answer.leftOpen);
    QCOMPARE(readFile(path), before);
    // The second half of the rule: for a name that does not exist yet, a cancelled choice must not
    // leave an empty file behind.
    const QString fresh = files.filePath(QStringLiteral("never.html"));
    boxes.saveFiles = QStringList({fresh});
    answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logSaveButton"), Qt::LeftButton);
        },
        [](QDialog *dialog) { dialog->reject(); });
    waitForSaves();
    QVERIFY(answer.found);
    QVERIFY(!QFileInfo::exists(fresh));
    // Cancelling is not an error, so neither of the two attempts may have shown a message.
    QVERIFY(boxes.boxes.isEmpty());
    // The slots give nothing when the choice is cancelled.
    answer = answerNextModal([this] { QVERIFY(window->logGenerateCsv().isEmpty()); },
                             [](QDialog *dialog) { dialog->reject(); });
    QVERIFY(answer.found);
    answer = answerNextModal([this] { QVERIFY(window->logGenerateHtml().startsWith("<html>")); },
                             applyColumns);
    QVERIFY(answer.found);
}

void TestJournalTab::fileNameSuffixDecidesTheKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written"); // empty: refused
    QTest::addColumn<QString>("kind");
    const QString html = QStringLiteral("HyperText Markup Language file (*.html)");
    const QString csv = QStringLiteral("CSV файл(*.csv)");
    // Here and in the next row the filter contradicts the suffix on purpose, so the kind can come
    // from the suffix alone, in whatever case it is written. The name keeps its spelling.
    QTest::newRow("upper-case HTML") << "a.HTML" << csv << "a.HTML"
                                     << "html";
    QTest::newRow("mixed-case CSV") << "b.Csv" << html << "b.Csv"
                                    << "csv";
    // Without a suffix the filter decides, and its suffix is added to the name: "c" is written as
    // "c.csv".
    QTest::newRow("no suffix, the CSV filter") << "c" << csv << "c.csv"
                                               << "csv";
    QTest::newRow("no suffix, the HTML filter") << "d" << html << "d.html"
                                                << "html";
    // A suffix that is neither of the two is refused even though the CSV filter is chosen; the
    // name is not turned into "e.txt.csv".
    QTest::newRow("another suffix is refused") << "e.txt" << csv << QString() << QString();
    QTest::newRow("htm is refused") << "f.htm" << html << QString() << QString();
}

void TestJournalTab::fileNameSuffixDecidesTheKind()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QString, kind);
    // A folder for this row alone, so the list of its files shows exactly what the save made,
    // including a file under an unexpected name.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MessageBoxRecorder boxes;
    boxes.saveFiles = QStringList({dir.filePath(name)});
    boxes.saveFilters = QStringList({filter});
    const ModalAnswer answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logSaveButton"), Qt::LeftButton);
        },
        applyColumns);
    waitForSaves();
    const QStringList made = QDir(dir.path()).entryList(QDir::Files);
    if (written.isEmpty()) {
        // The refusal comes before the columns are asked for, so no dialog was there to answer.
        QVERIFY(!answer.found);
        QVERIFY(made.isEmpty());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
        QVERIFY(boxes.boxes.first().text.contains(QStringLiteral("HTML (*.html)")));
        return;
    }
    QVERIFY(answer.found);
    QCOMPARE(made, QStringList({written}));
    const QByteArray bytes = readFile(dir.filePath(written));
    // The content has to match the name: CSV begins with the byte order mark and the first label
    // of the heading, HTML with its opening tag.
    if (kind == QLatin1String("csv"))
        QVERIFY(bytes.startsWith(QByteArray("\xEF\xBB\xBF") + QByteArray("Предприятие:;")));
    else
        QVERIFY(bytes.startsWith("<html>"));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestJournalTab::unwritableFileIsReportedInABox()
{
    MessageBoxRecorder boxes;
    // The folder is not created by anyone, so opening the file must fail. This works whatever
    // rights the account running the test has.
    const QString path = files.filePath(QStringLiteral("no-such-folder/journal.csv"));
    boxes.saveFiles = QStringList({path});
    const ModalAnswer answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logSaveButton"), Qt::LeftButton);
        },
        applyColumns);
    waitForSaves();
    // The columns were still asked for: the failure shows up only when the worker tries to write,
    // and its answer must find the way back into a box.
    QVERIFY(answer.found);
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, QStringLiteral("warning"));
    QVERIFY(boxes.boxes.first().text.startsWith(
        QStringLiteral("Не удалось сохранить журнал в файл ") + path));
    // The debug log has to tell the same story, with the path and the kind of file, for someone
    // who looks into it later.
    const QString log = debugLogText(debugLogNameByType(0));
    QVERIFY(log.contains(QStringLiteral("Saving message log into file ") + path));
    QVERIFY(log.contains(QStringLiteral("Failed to open/save CSV file")));
}

void TestJournalTab::earlierFileIsReplacedWhole_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the file itself") << false;
    QTest::newRow("a link to it") << true;
}

void TestJournalTab::earlierFileIsReplacedWhole()
{
    // An earlier export of the name, readable by its owner alone, and perhaps a link to it in
    // another folder: the new file takes its place whole, with its mode, and the link stays.
    QFETCH(bool, throughLink);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("exports")));
    const QString file = dir.filePath(QStringLiteral("exports/journal.csv"));
    const QString link = dir.filePath(QStringLiteral("journal.csv"));
    {
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        // A content that is easy to recognise in the result. The file is closed at the end of this
        // block, so the bytes are on disk before the save begins.
        earlier.write(QByteArray(100000, 'x'));
    }
    // Reading and writing for the owner alone, which differs from what a newly created file
    // usually gets; a mode that was not carried over would show.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QVERIFY(QFile::setPermissions(file, mode));
    if (throughLink)
        QVERIFY(QFile::link(file, link));
    MessageBoxRecorder boxes;
    boxes.saveFiles = QStringList({throughLink ? link : file});
    const ModalAnswer answer = answerNextModal(
        [this] {
            QTest::mouseClick(child<QPushButton>(window.get(), "logSaveButton"), Qt::LeftButton);
        },
        applyColumns);
    waitForSaves();
    QVERIFY(answer.found);
    QVERIFY(boxes.boxes.isEmpty());
    const QByteArray bytes = readFile(file);
    QVERIFY(bytes.startsWith(QByteArray("\xEF\xBB\xBF") + QByteArray("Предприятие:;")));
    // Even a short run of the old filling would mean that the new text was laid over the old one
    // instead of replacing it.
    QVERIFY(!bytes.contains(QByteArray(20, 'x')));
    // The owner's, the group's and the others' bits.
    QCOMPARE(QFileInfo(file).permissions() & QFileDevice::Permissions(0x7077), mode);
    // Nothing else may be left in the folder, such as a temporary file used while saving.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("exports"))).entryList(QDir::Files),
             QStringList({QStringLiteral("journal.csv")}));
    // A save that replaced the link by a file of its own would leave the export it points to
    // unchanged and break the link.
    if (throughLink)
        QVERIFY(QFileInfo(link).isSymLink());
}

// Header ---------------------------------------------------------------------------------------

void TestJournalTab::headerStateOutlivesTheWindow()
{
    // A window that starts without a stored header (an earlier run leaves its own).
    showWindowWithoutStoredHeader(QSize(1032, 726));
    QSettings *settings = settingsStore();
    auto *table = child<QTableView>(window.get(), "logTable");
    QVERIFY(table->isVisible());
    // A width that the window would hardly choose by itself, so finding it again later means that
    // it was restored.
    table->horizontalHeader()->resizeSection(ModelTableLog::ColumnDescription, 333);
    QHeaderView *header = table->horizontalHeader();
    // The section is moved by its place on screen; its column number in the model stays the same,
    // so later lines can still use the column's name.
    header->moveSection(header->visualIndex(ModelTableLog::ColumnType), 0);
    QCOMPARE(header->visualIndex(ModelTableLog::ColumnType), 0);
    // Another page of the central stack hides the table: the header is kept.
    QWidget other;
    window->showCentralWidget(&other);
    QVERIFY(!table->isVisible());
    QVERIFY(!settings->value(QStringLiteral("StartAndClose/LogTableStructure"))
                 .toByteArray()
                 .isEmpty());
    QVERIFY(
        !settings->value(QStringLiteral("StartAndClose/LogTableGeometry")).toByteArray().isEmpty());
    // The stack keeps a removed page as its child: the test's page leaves it before the end.
    window->getCentralStackedWidget()->removeWidget(&other);
    // The widget lives on the stack of this function. If it were still a child of the window, the
    // window's end on the next line would delete it as well.
    other.setParent(nullptr);
    window.reset();

    // A window made anew (as at the next start) shows the header as it was.
    makeWindow();
    // The same size as before, so a different width of the description cannot be put down to a
    // different width of the window.
    window->resize(1032, 726);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    table = child<QTableView>(window.get(), "logTable");
    QCOMPARE(table->horizontalHeader()->sectionSize(ModelTableLog::ColumnDescription), 333);
    QCOMPARE(table->horizontalHeader()->visualIndex(ModelTableLog::ColumnType), 0);
    // Also after the journal rebuilt its model under the view.
    QTest::mouseClick(child<QPushButton>(window.get(), "currentMessagesButton"), Qt::LeftButton);
    // Lets the journal's answer arrive and the view follow it. The widths are compared after that,
    // when a rebuilt model could have reset them.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(table->horizontalHeader()->sectionSize(ModelTableLog::ColumnDescription), 333);
    QCOMPARE(table->horizontalHeader()->visualIndex(ModelTableLog::ColumnType), 0);
}

void TestJournalTab::datesSpanTheCurrentDayUntilAPeriodIsChosen()
{
    HeldClock clock(nineOClock);
    // The window made by init() took its dates from the running clock, so a second one is built
    // while the clock is held.
    makeWindow();
    auto *from = child<QDateTimeEdit>(window.get(), "logFromDT");
    auto *to = child<QDateTimeEdit>(window.get(), "logToDT");
    QCOMPARE(from->dateTime(), QDateTime(nineOClock.date(), QTime(0, 0, 0)));
    // The day ends at its last whole second, so the request covers 00:00:00 to 23:59:59 of the
    // held date.
    QCOMPARE(to->dateTime(), QDateTime(nineOClock.date(), QTime(23, 59, 59)));
    QTest::mouseClick(child<QPushButton>(window.get(), "logSelectButton"), Qt::LeftButton);
    // The recording made in init() hangs on the journal processor and not on the window, so it
    // goes on working for the new window.
    QCOMPARE(request.count, 1);
    QCOMPARE(request.from, QDateTime(nineOClock.date(), QTime(0, 0, 0)));
    QCOMPARE(request.to, QDateTime(nineOClock.date(), QTime(23, 59, 59)));
}

void TestJournalTab::columnsFitTheirTextsWithoutAStoredLayout()
{
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    IDevice *oven = makeDevice(QStringLiteral("Печь сушильная номер два, цех полимеров"), 0);
    QVERIFY(oven);
    QSignalSpy added(logProcessor.getStore(), &WrapEventLogger::logIsAdded);
    int sender = 0;
    // Longer than a column is made to fit, so the description has to be cut or given the remaining
    // width, and the tool tip has something to show.
    const QString longText = QStringLiteral("Максимальный порог на устройстве превышен: ")
        + QString(120, QLatin1Char('x'));
    logProcessor.addLog(oven->getId(), longText, {}, nullptr, QStringLiteral("error"), &sender);
    journalTakes(1, added, &sender);

    // Wide enough for every column's text and the description's caption beside them.
    showWindowWithoutStoredHeader(QSize(2400, 1000));
    QSettings *settings = settingsStore();
    auto *table = child<QTableView>(window.get(), "logTable");
    ModelTableLog *model = window->journalModel();
    // The last id is that of the newest entry. Once its row is there, the table holds what the
    // column widths have to follow.
    QTRY_VERIFY(model->rowOfId(WrapEventLogger::lastLogId) >= 0);
    QHeaderView *header = table->horizontalHeader();
    // Read through the base class, where sizeHintForColumn() is public; QTableView declares its
    // own version as protected.
    const QAbstractItemView *view = table;
    // The rows arrive from the journal's thread: the columns are looked at until they have
    // followed the last of them.
    const auto unfitted = [&] {
        QStringList found;
        int total = 0;
        for (int column = 0; column < ModelTableLog::ColumnCount; ++column) {
            total += header->sectionSize(column);
            // Left out of the check on fitting, though counted in the total: it takes what the
            // others leave, which may be less than its text needs.
            if (column == ModelTableLog::ColumnDescription)
                continue;
            // Neither a caption nor a text of a sensible length is cut.
            if (header->sectionSize(column) < header->sectionSizeHint(column)
                || header->sectionSize(column)
                    < qMin(view->sizeHintForColumn(column), widestFittedColumnInTest))
                found << QStringLiteral("column %1 has %2")
                             .arg(column)
                             .arg(header->sectionSize(column));
        }
        // The description takes the rest of the width: no half of the table stays empty.
        if (header->sectionSize(ModelTableLog::ColumnDescription) <= 100)
            found << QStringLiteral("the description is narrow");
        // One pixel of difference is allowed between the sum of the columns and the viewport.
        if (total < table->viewport()->width() - 1)
            found << QStringLiteral("%1 of %2").arg(total).arg(table->viewport()->width());
        return found.join(QStringLiteral("; "));
    };
    // The list of complaints is built anew at every attempt and, on failure, printed as the
    // reason.
    QTRY_VERIFY2(unfitted().isEmpty(), qPrintable(unfitted()));
    // A text longer than its column shows whole when pointed at.
    const int row = model->rowOfId(WrapEventLogger::lastLogId);
    QCOMPARE(model->data(model->index(row, ModelTableLog::ColumnDescription), Qt::ToolTipRole)
                 .toString(),
             longText);
    // Nothing is stored until the person arranges the columns.
    QVERIFY(settings->value(QStringLiteral("StartAndClose/LogTableGeometry")).isNull());
    // Setting a width from code sends the header the same signal as dragging a border, and the
    // window stores the layout at once. The 77 pixels are too few for the long object name, so a
    // later fitting would change them.
    header->resizeSection(ModelTableLog::ColumnObject, 77);
    QVERIFY(!settings->value(QStringLiteral("StartAndClose/LogTableGeometry")).isNull());
    QTest::mouseClick(child<QPushButton>(window.get(), "currentMessagesButton"), Qt::LeftButton);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // From now on the person's width wins over the fitting, also after the journal has been loaded
    // anew.
    QCOMPARE(header->sectionSize(ModelTableLog::ColumnObject), 77);
}

// Hides the table before the person has arranged anything, shows it again and lets a long name
// arrive. If the hiding had stored the fitted layout as the person's own, the columns would no
// longer follow the new text.
void TestJournalTab::columnsFitRowsThatArriveAfterAnotherPageWasShown()
{
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    // Wide enough for every column's text and the description's caption beside them.
    showWindowWithoutStoredHeader(QSize(2400, 1000));
    QSettings *settings = settingsStore();
    auto *table = child<QTableView>(window.get(), "logTable");
    QHeaderView *header = table->horizontalHeader();
    // An editor opened before the journal's rows are in hides the table: the fitted layout
    // is not taken for the person's own.
    QWidget other;
    window->showCentralWidget(&other);
    QVERIFY(!table->isVisible());
    QVERIFY(settings->value(QStringLiteral("StartAndClose/LogTableGeometry")).isNull());
    window->getCentralStackedWidget()->removeWidget(&other);
    // Taken back from the window because it lives on this function's stack and must not be deleted
    // by its parent.
    other.setParent(nullptr);
    // Brings the journal page back to the front, so the next record arrives while the table is in
    // sight.
    window->showCentralWidget(child<QWidget>(window.get(), "logCentralPage"));
    QTRY_VERIFY(table->isVisible());

    // A record of a long object name arrives while the table is shown.
    IDevice *oven
        = makeDevice(QStringLiteral("Печь сушильная номер три, цех полимеров, линия 2"), 0);
    QVERIFY(oven);
    QSignalSpy added(logProcessor.getStore(), &WrapEventLogger::logIsAdded);
    int sender = 0;
    logProcessor.addLog(oven->getId(), QStringLiteral("Минимальный порог на устройстве"), {},
                        nullptr, QStringLiteral("warning"), &sender);
    journalTakes(1, added, &sender);
    ModelTableLog *model = window->journalModel();
    QTRY_VERIFY(model->rowOfId(WrapEventLogger::lastLogId) >= 0);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const QAbstractItemView *view = table;
    // The object column must reach its text's width, up to the limit of 320: a name that needs 400
    // pixels is satisfied with 320, one that needs 250 must get 250.
    QTRY_VERIFY2(
        header->sectionSize(ModelTableLog::ColumnObject)
            >= qMin(view->sizeHintForColumn(ModelTableLog::ColumnObject), widestFittedColumnInTest),
        qPrintable(QString::number(header->sectionSize(ModelTableLog::ColumnObject))));
    // The columns have been fitted again by the window itself, and that still must not count as an
    // arrangement by the person.
    QVERIFY(settings->value(QStringLiteral("StartAndClose/LogTableGeometry")).isNull());
}

// The counterpart of the test on a wide table: here there is not enough room for everything, and
// the test fixes what may give way and what may not.
void TestJournalTab::descriptionStaysInSightOnANarrowTable()
{
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    IDevice *oven = makeDevice(QStringLiteral("Печь сушильная номер четыре, цех полимеров"), 0);
    QVERIFY(oven);
    QSignalSpy added(logProcessor.getStore(), &WrapEventLogger::logIsAdded);
    int sender = 0;
    logProcessor.addLog(oven->getId(),
                        QStringLiteral("Максимальный порог на устройстве превышен: 85,4 %"), {},
                        nullptr, QStringLiteral("error"), &sender);
    journalTakes(1, added, &sender);
    // The window maximised on a laptop's 1280 x 800 screen.
    showWindowWithoutStoredHeader(QSize(1280, 760));
    auto *table = child<QTableView>(window.get(), "logTable");
    ModelTableLog *model = window->journalModel();
    QTRY_VERIFY(model->rowOfId(WrapEventLogger::lastLogId) >= 0);
    QHeaderView *header = table->horizontalHeader();
    const QAbstractItemView *view = table;
    const int description = ModelTableLog::ColumnDescription;
    // What a person reads: the description in sight with a quarter of the table at least and
    // more than an id's caption alone; ids and times whole; a caption cut by a narrow column
    // whole when pointed at; nothing scrolls across. The rows arrive from the journal's
    // thread, so the columns are looked at until they have followed the last of them.
    const auto unread = [&] {
        QStringList found;
        // The width left for columns inside the table, without its frame and a vertical scroll
        // bar. For 1200 pixels the description would need at least 300.
        const int room = table->viewport()->width();
        if (header->sectionViewportPosition(description) + header->sectionSize(description) > room)
            found << QStringLiteral("the description ends beyond the table");
        if (header->sectionSize(description) < room / 4
            || header->sectionSize(description) <= header->sectionSize(ModelTableLog::ColumnId))
            found << QStringLiteral("the description has %1 of %2")
                         .arg(header->sectionSize(description))
                         .arg(room);
        if (header->length() > room)
            found << QStringLiteral("the table scrolls across: %1 of %2")
                         .arg(header->length())
                         .arg(room);
        // Times and ids are exempt from squeezing: they are measured against their texts without
        // the upper limit used for the other columns.
        for (int column : {int(ModelTableLog::ColumnTime), int(ModelTableLog::ColumnId)})
            if (header->sectionSize(column) < view->sizeHintForColumn(column))
                found << QStringLiteral("column %1 cuts its texts").arg(column);
        for (int column = 0; column < ModelTableLog::ColumnCount; ++column) {
            const QString caption = model->headerData(column, Qt::Horizontal).toString();
            // A caption may be cut on condition that its tool tip gives it in full. The pointer is
            // tried just for captions that do not fit.
            if (header->sectionSize(column) < header->sectionSizeHint(column)
                && captionToolTip(header, column) != caption)
                found << QStringLiteral("the caption \"%1\" is cut").arg(caption);
        }
        return found.join(QStringLiteral("; "));
    };
    QTRY_VERIFY2(unread().isEmpty(), qPrintable(unread()));
}

// Checks that rows arriving while a choice by type is shown are measured against that choice, and
// that an acknowledgement reaches the shown row.
void TestJournalTab::alarmsAndWarningsViewTakesNoNewActions()
{
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    IDevice *oven = makeDevice(QStringLiteral("Печь"), 0);
    QVERIFY(oven);
    // The current journal the new window asked for is shown first.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    child<QCheckBox>(window.get(), "logErrorTypesCheck")->setChecked(true);
    child<QCheckBox>(window.get(), "logWarningTypesCheck")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(window.get(), "logSelectButton"), Qt::LeftButton);
    // Alarms and warnings: 4 + 2, so actions, with bit 8, are outside the choice.
    QCOMPARE(request.mask, 6);
    QSignalSpy added(logProcessor.getStore(), &WrapEventLogger::logIsAdded);
    int sender = 0;
    logProcessor.addLog(oven->getId(), QStringLiteral("печь: действие"), {}, nullptr, QString(),
                        &sender);
    logProcessor.addLog(oven->getId(), QStringLiteral("печь: авария"), {}, nullptr,
                        QStringLiteral("error"), &sender);
    QList<int> ids;
    // Both entries must be written before the table is looked at, since an action that had not
    // arrived yet would also be missing from it. The ids follow the order of the calls: first the
    // action, then the alarm.
    journalTakes(2, added, &sender, &ids);
    ModelTableLog *model = window->journalModel();
    QCOMPARE(model->rowOfId(ids.at(0)), -1);
    const int alarm = model->rowOfId(ids.at(1));
    // New records are put on top, so the alarm is in the first row.
    QCOMPARE(alarm, 0);
    QCOMPARE(model->data(model->index(alarm, ModelTableLog::ColumnType), Qt::ForegroundRole)
                 .value<QColor>(),
             QColor(Qt::red));
    // Looks through the whole table and not just for the new record, so an action brought in by
    // any other way is found as well.
    for (int row = 0; row < model->rowCount(); ++row)
        QVERIFY(model->text(row, ModelTableLog::ColumnType) != QStringLiteral("Действия"));
    // Its acknowledgement shows at once, without "Текущие".
    logProcessor.ackRecord(ids.at(1), clockNow(), nullptr);
    // The time column gets the mark of the acknowledgement added to it. It may take a moment, so
    // the cell is read repeatedly while events run.
    QTRY_VERIFY(model->text(0, ModelTableLog::ColumnTime).contains(QStringLiteral("(подтв: ")));
}

VELTONIMAR_TEST_MAIN(TestJournalTab)

#include "tst_journaltab.moc"
