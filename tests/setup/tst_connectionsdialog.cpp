// The connection manager on the offscreen platform against the test database: the list shows
// every connection and follows new ones, "Добавить" makes a connection of any kind (Modbus-TCP
// included) with the right to edit connections and selects it, a cancelled question or a
// user without the right makes nothing, and the other-settings page opens the manager.

#include "mainwindow/mainwindow.h"
#include "modalanswer.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "polling/ipollservice.h"
#include "recorders.h"
#include "setup/connectionsdialog.h"
#include "setup/connectionsetupwidget.h"
#include "setup/dbparamcontainerlistview.h"
#include "setup/othersetups.h"
#include "testapplication.h"
#include "users/user.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The role is set before login, so the guest already has it on becoming the current user. A failed
// login ends this helper, not the test that called it.
void actWith(bool connections)
{
    AnonimousUser::instance()->setEditConnectionRole(connections);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// Answers the kind question: the item of that text, then Ok; an empty text cancels.
std::function<void(QDialog *)> chooseKind(const QString &item)
{
    // The text is captured by value because chooseKind has returned long before the dialog opens
    // and the answer runs.
    return [item](QDialog *dialog) {
        auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("connectionTypeCombo"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttons"));
        // A window of its own that says what it makes, never "Dialog".
        const QString title = dialog->windowTitle();
        // A missing widget is answered like a cancel. The dialog must be closed on each path, or
        // the modal call that opened it would not return.
        if (!combo || !buttons || item.isEmpty()) {
            dialog->reject();
        } else {
            // findText compares the whole text and gives -1 when nothing matches, so the item in a
            // data row has to be spelled exactly as in the combo box.
            combo->setCurrentIndex(combo->findText(item));
            buttons->button(QDialogButtonBox::Ok)->click();
        }
        // The title is compared after the dialog was answered, from the copy taken earlier. A
        // failing QCOMPARE returns at once, and placed before the answer it would leave the dialog
        // open.
        QCOMPARE(title, QStringLiteral("Новое соединение"));
    };
}

} // namespace

// One database fixture serves the whole run, while the dialog and the recorder are made anew for
// each test. Connections live in a process-wide list, so tests compare counts before and after
// rather than expect fixed totals.
class TestConnectionsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void addMakesTheChosenKindAndSelectsIt_data();
    void addMakesTheChosenKindAndSelectsIt();
    void cancelOrNoRightMakesNothing_data();
    void cancelOrNoRightMakesNothing();
    void clickedRowBindsTheEditor();
    void otherSettingsOpenTheManager();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Counts the shared list of connections, not the rows on screen, so it shows whether an object
    // was really made.
    int connectionCount() const { return IPollService::pollServiceList()->count(); }

    ModelFixture fixture;
    std::unique_ptr<ConnectionsDialog> dialog;
    std::unique_ptr<MessageBoxRecorder> boxes;
};

void TestConnectionsDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp answers with an error text, and an empty one means success. The connector is opened
    // after it and the option ids are loaded last; a failure at any step keeps Qt Test from
    // running the tests.
    const QString failed = fixture.setUp(QStringLiteral("connectionsdialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
}

void TestConnectionsDialog::init()
{
    // The right is granted before the dialog is built, so the dialog starts out for a user who may
    // add connections.
    actWith(true);
    boxes.reset(new MessageBoxRecorder);
    dialog.reset(new ConnectionsDialog);
}

void TestConnectionsDialog::cleanup()
{
    // The dialog goes first because its list and editor refer to connections that deleteObjects
    // removes at the end.
    dialog.reset();
    boxes.reset();
    User::logout();
    fixture.deleteObjects(app());
}

void TestConnectionsDialog::cleanupTestCase()
{
    fixture.tearDown();
}

// The type and caption columns are read by QTEST under their names. The first three kinds are
// captioned after themselves, while ModbusTCP gets the general caption.
void TestConnectionsDialog::addMakesTheChosenKindAndSelectsIt_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("caption");
    QTest::newRow("COM") << "COM"
                         << "poll_com"
                         << "COM соединение";
    QTest::newRow("Ethernet") << "Ethernet"
                              << "poll_ip"
                              << "Ethernet соединение";
    QTest::newRow("GSM") << "GSM"
                         << "poll_gsm"
                         << "GSM соединение";
    QTest::newRow("ModbusTCP") << "ModbusTCP"
                               << "poll_mb_ip"
                               << "Новое соединение";
}

void TestConnectionsDialog::addMakesTheChosenKindAndSelectsIt()
{
    QFETCH(QString, item);
    // Connections listed before, with ids that begin like the new one's.
    for (int id = 10; id <= 90; id += 10) {
        auto *listed = new ComPollService;
        // The ids run from 1000 to 9000, one for each leading digit. If the new connection got id
        // 4, a search by beginning would stop at 4000, and the checks at the end would catch the
        // wrong row.
        listed->setId(id * 100);
        listed->addToTypeList();
        // The test does not delete these objects itself; they are put in the fixture's list, and
        // cleanup calls deleteObjects.
        fixture.owned.append(listed);
    }
    // The list is filled before the click so that the rows with similar ids are already there when
    // the new one has to be found.
    dialog->refreshList();
    const int before = connectionCount();

    // The click does not return while the modal question is open, so the answer has to be handed
    // over together with the action that opens it.
    const ModalAnswer answered = answerNextModal(
        [this] {
            QTest::mouseClick(dialog->findChild<QPushButton *>("addConnectionButton"),
                              Qt::LeftButton);
        },
        chooseKind(item));
    QVERIFY(answered.found);
    QVERIFY(!answered.leftOpen);
    QCOMPARE(connectionCount(), before + 1);
    IPollService *made = dialog->editor()->pollService();
    QVERIFY(made);
    QTEST(made->getTypeName(), "type");
    QTEST(made->getCaption(), "caption");
    // The new connection's own row is current, not one whose id merely begins alike.
    auto *list = dialog->findChild<DBParamContainerListView *>(QStringLiteral("connectionsList"));
    // Both the id the list reports and the id stored in the current row are compared, so the two
    // cannot drift apart unnoticed.
    QCOMPARE(list->getCurrentId(), made->getId());
    QCOMPARE(list->currentIndex().data(Qt::UserRole).toInt(), made->getId());
    QVERIFY(dialog->editor()->isEnabled());
}

void TestConnectionsDialog::cancelOrNoRightMakesNothing_data()
{
    QTest::addColumn<bool>("right");
    QTest::newRow("cancelled") << true;
    QTest::newRow("no right") << false;
}

void TestConnectionsDialog::cancelOrNoRightMakesNothing()
{
    QFETCH(bool, right);
    // The login replaces the one from init while the dialog already exists, so the "no right" row
    // tests a right lost after opening.
    actWith(right);
    dialog->refreshList();
    const int before = connectionCount();
    const ModalAnswer answered = answerNextModal(
        [this] {
            QTest::mouseClick(dialog->findChild<QPushButton *>("addConnectionButton"),
                              Qt::LeftButton);
        },
        chooseKind(QString()));
    // Without the right no question is asked at all.
    QCOMPARE(answered.found, right);
    QCOMPARE(connectionCount(), before);
    // Neither a cancel nor a missing right is explained in a message box; the click simply has no
    // result.
    QVERIFY(boxes->boxes.isEmpty());
}

void TestConnectionsDialog::clickedRowBindsTheEditor()
{
    auto *first = new ComPollService;
    first->setId(501);
    first->addToTypeList();
    fixture.owned.append(first);
    auto *second = new GsmPollService;
    second->setId(502);
    second->addToTypeList();
    fixture.owned.append(second);
    dialog->refreshList();
    // Nothing was clicked yet: filling the list already makes its first row current and binds the
    // editor to it.
    QCOMPARE(dialog->editor()->pollService(), first);

    auto *list = dialog->findChild<DBParamContainerListView *>(QStringLiteral("connectionsList"));
    // The window must be shown and laid out before visualRect gives a place that a mouse click can
    // hit.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Row 1 is the second row, the connection with id 502, as the rows follow the order in which
    // the connections were added.
    const QModelIndex row = list->model()->index(1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(row).center());
    QCOMPARE(dialog->editor()->pollService(), second);

    // A connection that has no row leaves the editor unbound.
    GsmPollService unlisted;
    // This connection was not put in the shared list, so there is no row for it. The previous
    // connection must not stay bound, or edits would go to an object other than the one asked for.
    dialog->selectConnection(&unlisted);
    QVERIFY(!dialog->editor()->pollService());
    QVERIFY(!dialog->editor()->isEnabled());
    // An id of 0 stands for no current row.
    QCOMPARE(list->getCurrentId(), 0);
}

void TestConnectionsDialog::otherSettingsOpenTheManager()
{
    OtherSetups page;
    auto *button = page.findChild<QPushButton *>(QStringLiteral("connectionsManagerButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Управление соединениями"));
    QVERIFY(!button->isHidden());
    QString title;
    const ModalAnswer answered = answerNextModal([button] { button->click(); },
                                                 [&title](QDialog *shown) {
                                                     // The title is kept for a window of the right class
                                                     // alone. Any other dialog is closed as well but
                                                     // leaves the title empty, and the last comparison
                                                     // fails.
                                                     if (qobject_cast<ConnectionsDialog *>(shown))
                                                         title = shown->windowTitle();
                                                     shown->reject();
                                                 });
    QVERIFY(answered.found);
    QCOMPARE(title, QStringLiteral("Управление соединениями"));
}

VELTONIMAR_TEST_MAIN(TestConnectionsDialog)

#include "tst_connectionsdialog.moc"
