/*
 * Drives EventDialog through its public calls and its child widgets, which the tests find by
 * object name, and checks what it shows, emits and returns. The usual path is makeEvent, then
 * setEvent to fill the inputs, then simulated mouse or key input, then getEvent or a signal spy to
 * read the outcome. The two users, the two level events and the list of created events are shared
 * by the whole run. The logged-in user is global state, so init resets it before each test.
 * Expected texts are Russian literals and must match the dialog's wording exactly.
 */
#include "events/forms/eventdialog.h"
#include "events/veltoevent.h"
#include "users/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

// An event as the owning forms hand it over: with a level default of a fixed type, with a
// default of type 1, or without any default.
enum DefaultKind { NoDefault, DefaultOfTypeOne, DefaultOfFixedType };

} // namespace

// Lets addColumn and QFETCH carry the enum as a column type. The macro has to stand outside the
// unnamed namespace and ahead of the first use.
Q_DECLARE_METATYPE(DefaultKind)

class TstEventDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test and cleanupTestCase once after the last, while
    // init runs before each test function and, for data-driven ones, before each row.
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Qt Test pairs a slot with its row source by the _data suffix, so both names have to be
    // changed together.
    void typeSelectsItsIndexAndReadsBack_data();
    void typeSelectsItsIndexAndReadsBack();
    void listHoldsDefaultEntryOnlyWithoutFixedDefault_data();
    void listHoldsDefaultEntryOnlyWithoutFixedDefault();
    void typeWithoutItemIsKeptUntilUserPicksOne();
    void titleShowsCaptionWithState_data();
    void titleShowsCaptionWithState();
    void lockedTitleIsLeftAlone_data();
    void lockedTitleIsLeftAlone();
    void pressSetsEditingFlagOnlyForDeviceEditors_data();
    void pressSetsEditingFlagOnlyForDeviceEditors();
    void editingKeepsTypedTextsUntilEndEditDialog();
    void inputsEmitTheirSignalsWithCaption();
    void getEventReadsEveryInput();
    void setEditableLocksInputs();

private:
    // A failed check in here returns from this helper only; the test is marked as failed, but its
    // caller carries on.
    void loginAs(User &user);
    VeltoEvent *makeEvent(DefaultKind kind, int type);

    // Differs from viewer only by the device editing role that initTestCase grants.
    User deviceEditor;
    User viewer;
    // makeEvent passes the addresses of these two level events to setDefaultEvent, so they are
    // members and not locals: they still exist when cleanupTestCase deletes the events that were
    // given them.
    VeltoEvent levelOfTypeOne {1, QStringLiteral("Уровень"), true, QString(), true};
    VeltoEvent levelOfTypeWarning {4, QStringLiteral("Уровень"), true, QString(), true};
    // Owns what makeEvent creates. Tests use the returned pointers without deleting them.
    QList<VeltoEvent *> events;
};

void TstEventDialog::initTestCase()
{
    // The role is the one difference the permission test relies on; resetting both passwords lets
    // loginAs use the same default password for either user.
    deviceEditor.setEditDeviceRole(true);
    deviceEditor.resetPasswordToDefault();
    viewer.resetPasswordToDefault();
    QVERIFY(!User::defaultPassword().isEmpty());
}

void TstEventDialog::cleanupTestCase()
{
    // The current user is a pointer to one of this object's members, so it is dropped before the
    // test object goes away.
    User::logout();
    qDeleteAll(events);
}

void TstEventDialog::init()
{
    User::logout();
}

void TstEventDialog::loginAs(User &user)
{
    QVERIFY(user.login(User::defaultPassword()));
    QCOMPARE(User::currentUser(), &user);
}

// Builds an event with a known message, return text and both flags on, then attaches a level
// default according to kind; NoDefault attaches none. The test object keeps ownership.
VeltoEvent *TstEventDialog::makeEvent(DefaultKind kind, int type)
{
    auto *event = new VeltoEvent(type, QStringLiteral("Порог %{value}%"), true,
                                 QStringLiteral("Норма"), true);
    if (kind == DefaultOfTypeOne)
        event->setDefaultEvent(&levelOfTypeOne);
    else if (kind == DefaultOfFixedType)
        event->setDefaultEvent(&levelOfTypeWarning);
    events.append(event);
    return event;
}

// With the default entry present, type 1 takes index 0 and type 0 moves to index 1, while types 2
// to 5 equal their index. Without that entry type 0 is at index 0 and types 2 to 5 sit one lower,
// so type 4 is at index 3.
void TstEventDialog::typeSelectsItsIndexAndReadsBack_data()
{
    QTest::addColumn<DefaultKind>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");

    QTest::newRow("default entry, type 1") << NoDefault << 1 << 0;
    QTest::newRow("default entry, type 0") << NoDefault << 0 << 1;
    QTest::newRow("default entry, type 2") << NoDefault << 2 << 2;
    QTest::newRow("default entry, type 3") << NoDefault << 3 << 3;
    QTest::newRow("default entry, type 4") << DefaultOfTypeOne << 4 << 4;
    QTest::newRow("default entry, type 5") << DefaultOfTypeOne << 5 << 5;
    QTest::newRow("fixed default, type 0") << DefaultOfFixedType << 0 << 0;
    QTest::newRow("fixed default, type 2") << DefaultOfFixedType << 2 << 1;
    QTest::newRow("fixed default, type 3") << DefaultOfFixedType << 3 << 2;
    QTest::newRow("fixed default, type 4") << DefaultOfFixedType << 4 << 3;
    QTest::newRow("fixed default, type 5") << DefaultOfFixedType << 5 << 4;
}

// Checks the mapping twice: through a filled dialog, and through the static conversion functions
// on their own, in both directions.
void TstEventDialog::typeSelectsItsIndexAndReadsBack()
{
    QFETCH(DefaultKind, kind);
    QFETCH(int, type);
    QFETCH(int, index);

    EventDialog dialog;
    dialog.setEvent(*makeEvent(kind, type), QStringLiteral("Событие"));
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("cmbType"));
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), index);
    // The default entry shows a longer text with a name in brackets, so it cannot be compared with
    // the bare type name.
    if (type != VeltoEvent::TypeDefault)
        QCOMPARE(combo->currentText(), VeltoEvent::getTypeName(type));
    QCOMPARE(dialog.getEvent().getType(), type);
    // A default of type 1 counts as no fixed default, so only DefaultOfFixedType removes the
    // entry. In the row with type 4 that gives typeFromIndex(3, false) == 4.
    const bool withDefault = kind != DefaultOfFixedType;
    QCOMPARE(EventDialog::typeFromIndex(index, withDefault), type);
    QCOMPARE(EventDialog::indexFromType(type, withDefault), index);
}

// A missing default and a default of type 1 must give the same six items; a default of type 4
// leaves the five fixed ones. The order matters, because the index is what maps to a type.
void TstEventDialog::listHoldsDefaultEntryOnlyWithoutFixedDefault_data()
{
    QTest::addColumn<DefaultKind>("kind");
    QTest::addColumn<QStringList>("items");

    const QStringList fixed
        = {QStringLiteral("Не активно"), QStringLiteral("Журнал"), QStringLiteral("Информация"),
           QStringLiteral("Предупреждение"), QStringLiteral("Авария")};
    QTest::newRow("no default") << NoDefault
                                << (QStringList {QStringLiteral("По умолчанию (По умолчанию)")}
                                    + fixed);
    QTest::newRow("default of type 1")
        << DefaultOfTypeOne
        << (QStringList {QStringLiteral("По умолчанию (По умолчанию)")} + fixed);
    QTest::newRow("default of type 4") << DefaultOfFixedType << fixed;
}

void TstEventDialog::listHoldsDefaultEntryOnlyWithoutFixedDefault()
{
    QFETCH(DefaultKind, kind);
    QFETCH(QStringList, items);

    EventDialog dialog;
    // A dialog that has not been given an event reports no default entry; setEvent decides it.
    QVERIFY(!dialog.hasDefaultEntry());
    // Type 0 has an item in both lists, at index 1 with the default entry and at index 0 without
    // it, so one check of the selection serves every row.
    dialog.setEvent(*makeEvent(kind, 0), QStringLiteral("Событие"));
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("cmbType"));
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(dialog.hasDefaultEntry(), kind != DefaultOfFixedType);
    // "Не активно" is selected and reads back as type 0 either way.
    QCOMPARE(combo->currentText(), QStringLiteral("Не активно"));
    QCOMPARE(dialog.getEvent().getType(), 0);
}

// Type 1 has no item when the level default has a fixed type. The dialog must then select nothing
// and still return type 1, so that reading the event back does not alter it.
void TstEventDialog::typeWithoutItemIsKeptUntilUserPicksOne()
{
    // A light-control event of type 1 following a level of a fixed type.
    VeltoEvent *event = makeEvent(DefaultOfFixedType, VeltoEvent::TypeDefault);
    // Fields are split by bars: a type letter with an acknowledge letter, the message, the return
    // switch, the return text. Here D is type 1, the second D switches the return message off, and
    // its text is empty.
    event->fromSetupString(QStringLiteral("DM|График освещения записан|D|"));

    EventDialog dialog;
    dialog.show();
    dialog.setEvent(*event, QStringLiteral("Программа записана"));
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("cmbType"));
    QCOMPARE(combo->count(), 5);
    // Index -1 is the combo box's "no selection"; getEvent has to take the type from the event it
    // was given and not from the index.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(dialog.getEvent().getType(), int(VeltoEvent::TypeDefault));
    QVERIFY(dialog.getEvent() == *event);

    QSignalSpy activated(&dialog, &EventDialog::signalCmbTypeActivated);
    // Setting the index from code does not raise the combo box's activated signal, so the single
    // signal counted below comes from the key press that moves from index 3 to 4.
    combo->setCurrentIndex(3);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("Авария"));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(1).toInt(), 4);
    QCOMPARE(dialog.getEvent().getType(), int(VeltoEvent::TypeError));
}

// States 0 to 3 each add their own text after the caption and a dash. State 7 has none, and then
// the dash is left out too.
void TstEventDialog::titleShowsCaptionWithState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("title");

    QTest::newRow("idle") << 0 << QStringLiteral("Событие минимального порога - Не активно");
    QTest::newRow("raised") << 1 << QStringLiteral("Событие минимального порога - Активно");
    QTest::newRow("returned") << 2
                              << QStringLiteral("Событие минимального порога - Ждет подтверждения");
    QTest::newRow("acknowledged") << 3
                                  << QStringLiteral("Событие минимального порога - Подтверждено");
    QTest::newRow("other state") << 7 << QStringLiteral("Событие минимального порога");
}

// The title carries the state, but getEventName returns the bare caption, so the name does not
// change with the state.
void TstEventDialog::titleShowsCaptionWithState()
{
    QFETCH(int, state);
    QFETCH(QString, title);

    VeltoEvent *event = makeEvent(NoDefault, 5);
    event->setState(state);
    EventDialog dialog;
    // The title a new dialog has before the first setEvent; the comparison shows that setEvent is
    // what replaces it.
    QCOMPARE(dialog.title(), QStringLiteral("GroupBox"));
    dialog.setEvent(*event, QStringLiteral("Событие минимального порога"));
    QCOMPARE(dialog.title(), title);
    QCOMPARE(dialog.getEventName(), QStringLiteral("Событие минимального порога"));
}

// A title that holds the whole word "Заблокировано", in that case, survives setEvent.
// "Заблокирован вручную" lacks the last letter and the lower-case variant differs in its first, so
// both are replaced by caption and state.
void TstEventDialog::lockedTitleIsLeftAlone_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    const QString normal = QStringLiteral("Событие - Активно");
    QTest::newRow("locked by relay") << QStringLiteral("Заблокировано режимом: Активность реле")
                                     << QStringLiteral("Заблокировано режимом: Активность реле");
    QTest::newRow("just the word")
        << QStringLiteral("Заблокировано") << QStringLiteral("Заблокировано");
    QTest::newRow("shorter word") << QStringLiteral("Заблокирован вручную") << normal;
    QTest::newRow("other case") << QStringLiteral("заблокировано режимом") << normal;
    QTest::newRow("previous state") << QStringLiteral("Событие - Не активно") << normal;
}

void TstEventDialog::lockedTitleIsLeftAlone()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    VeltoEvent *event = makeEvent(NoDefault, 5);
    event->setState(VeltoEvent::StateActive);
    EventDialog dialog;
    // The title has to be set before setEvent, which looks at the title already there to decide
    // whether to write its own.
    dialog.setTitle(before);
    dialog.setEvent(*event, QStringLiteral("Событие"));
    QCOMPARE(dialog.title(), after);
}

void TstEventDialog::pressSetsEditingFlagOnlyForDeviceEditors_data()
{
    QTest::addColumn<bool>("editor");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("mouse");

    // Two users, five inputs and two kinds of press give 20 rows. The input names are the object
    // names that findChild looks up, so a renamed widget has to be renamed here as well.
    for (bool editor : {true, false}) {
        const char *who = editor ? "device editor" : "viewer";
        for (const char *input :
             {"cmbType", "autoAck", "edtMessageAlarm", "deactivateEnabled", "deactivateMessage"}) {
            QTest::addRow("%s, mouse on %s", who, input)
                << editor << QString::fromLatin1(input) << true;
            QTest::addRow("%s, key in %s", who, input)
                << editor << QString::fromLatin1(input) << false;
        }
    }
}

void TstEventDialog::pressSetsEditingFlagOnlyForDeviceEditors()
{
    QFETCH(bool, editor);
    QFETCH(QString, input);
    QFETCH(bool, mouse);

    // The login comes before the dialog is built and pressed, as the outcome depends on the
    // current user's right to edit devices.
    loginAs(editor ? deviceEditor : viewer);
    QCOMPARE(User::currentUser()->canEditDevices(), editor);

    EventDialog dialog;
    dialog.setEvent(*makeEvent(NoDefault, 5), QStringLiteral("Событие"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget *target = dialog.findChild<QWidget *>(input);
    QVERIFY(target);

    QSignalSpy started(&dialog, &EventDialog::signalEventLogIsEditProgress);
    // A press without a release is enough: editing must count as begun at the first contact,
    // before a click or a text change is complete.
    if (mouse)
        QTest::mousePress(target, Qt::LeftButton);
    else
        QTest::keyPress(target, Qt::Key_A);
    // For an editor the flag is set and the signal comes exactly once; for a viewer the same press
    // leaves the flag clear and emits nothing.
    QCOMPARE(dialog.isEditInProgress(), editor);
    QCOMPARE(started.count(), editor ? 1 : 0);

    // The filter only watches: a key typed into a field arrives there for anybody.
    if (auto *edit = qobject_cast<QLineEdit *>(target); edit && !mouse)
        QVERIFY(edit->text().endsWith(QLatin1Char('a')));

    // Runs for viewers too, where the flag was never set, so the call must also work with no
    // editing in progress.
    dialog.endEditDialog();
    QVERIFY(!dialog.isEditInProgress());
}

// Follows one edit from the first key to its end, with the event changing in between. While the
// flag is set, setEvent refreshes title and check box but leaves both text fields alone.
void TstEventDialog::editingKeepsTypedTextsUntilEndEditDialog()
{
    loginAs(deviceEditor);
    VeltoEvent *event = makeEvent(NoDefault, 4);
    EventDialog dialog;
    dialog.setEvent(*event, QStringLiteral("Событие"));
    dialog.show();
    auto *message = dialog.findChild<QLineEdit *>(QStringLiteral("edtMessageAlarm"));
    auto *returnMessage = dialog.findChild<QLineEdit *>(QStringLiteral("deactivateMessage"));
    auto *autoAck = dialog.findChild<QCheckBox *>(QStringLiteral("autoAck"));

    // Real key events are needed here, since they are what sets the flag; the setText below would
    // not. The flag covers the whole dialog, so the second field is kept although no key was
    // pressed in it.
    QTest::keyClicks(message, QStringLiteral(" high"));
    QVERIFY(dialog.isEditInProgress());
    returnMessage->setText(QStringLiteral("Своя норма"));

    // The object changes while the operator types: the state follows, the texts stay.
    event->setState(VeltoEvent::StateActive);
    // The check box shows the opposite of manual acknowledgement: it was clear for true and
    // becomes checked for false, even during editing.
    event->setManualAck(false);
    dialog.setEvent(*event, QStringLiteral("Событие"));
    QCOMPARE(message->text(), QStringLiteral("Порог %{value}% high"));
    QCOMPARE(returnMessage->text(), QStringLiteral("Своя норма"));
    QVERIFY(autoAck->isChecked());
    QCOMPARE(dialog.title(), QStringLiteral("Событие - Активно"));

    // With the flag cleared, the next setEvent overwrites both fields with the event's own texts.
    // What was typed was never written into the event.
    dialog.endEditDialog();
    dialog.setEvent(*event, QStringLiteral("Событие"));
    QCOMPARE(message->text(), QStringLiteral("Порог %{value}%"));
    QCOMPARE(returnMessage->text(), QStringLiteral("Норма"));
}

// Each signal carries the caption first and the new value second. init has logged everyone out, so
// this also shows that the signals do not depend on a login or on the editing flag.
void TstEventDialog::inputsEmitTheirSignalsWithCaption()
{
    const QString caption = QStringLiteral("Событие максимального порога");
    EventDialog dialog;
    dialog.setEvent(*makeEvent(DefaultOfFixedType, 4), caption);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QSignalSpy type(&dialog, &EventDialog::signalCmbTypeActivated);
    QSignalSpy ack(&dialog, &EventDialog::signalChkAutoAckActivated);
    QSignalSpy message(&dialog, &EventDialog::signalMessageEdit);
    QSignalSpy returnEnabled(&dialog, &EventDialog::signalChkDeactivatedEnable);
    QSignalSpy returnMessage(&dialog, &EventDialog::signalDeactivateMessageEdit);

    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("cmbType"));
    QCOMPARE(combo->currentIndex(), 3);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(type.count(), 1);
    QCOMPARE(type.at(0).at(0).toString(), caption);
    QCOMPARE(type.at(0).at(1).toInt(), 4); // "Авария" without the default entry

    auto *autoAck = dialog.findChild<QCheckBox *>(QStringLiteral("autoAck"));
    // The event wants manual acknowledgement, so the box starts clear and one click reports true.
    // The return check box further down starts checked and reports false.
    QTest::mouseClick(autoAck, Qt::LeftButton);
    QCOMPARE(ack.count(), 1);
    QCOMPARE(ack.at(0).at(0).toString(), caption);
    QCOMPARE(ack.at(0).at(1).toBool(), true);

    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edtMessageAlarm"));
    // Clearing from code and typing ten characters emit nothing; the one signal comes with Return.
    // The return text below is confirmed with Enter, so both keys are covered.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("Over limit"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.at(0).at(0).toString(), caption);
    QCOMPARE(message.at(0).at(1).toString(), QStringLiteral("Over limit"));

    auto *enabled = dialog.findChild<QCheckBox *>(QStringLiteral("deactivateEnabled"));
    QTest::mouseClick(enabled, Qt::LeftButton);
    QCOMPARE(returnEnabled.count(), 1);
    QCOMPARE(returnEnabled.at(0).at(0).toString(), caption);
    QCOMPARE(returnEnabled.at(0).at(1).toBool(), false);

    auto *back = dialog.findChild<QLineEdit *>(QStringLiteral("deactivateMessage"));
    back->clear();
    QTest::keyClicks(back, QStringLiteral("Back to normal"));
    QTest::keyClick(back, Qt::Key_Enter);
    QCOMPARE(returnMessage.count(), 1);
    QCOMPARE(returnMessage.at(0).at(0).toString(), caption);
    QCOMPARE(returnMessage.at(0).at(1).toString(), QStringLiteral("Back to normal"));

    // Filling the editor is no user action: it emits none of them.
    dialog.setEvent(*makeEvent(DefaultOfFixedType, 2), caption);
    // Five is one signal from each input above, so the refill with type 2 must have added none.
    QCOMPARE(type.count() + ack.count() + message.count() + returnEnabled.count()
                 + returnMessage.count(),
             5);
}

void TstEventDialog::getEventReadsEveryInput()
{
    // IA reads as type 3 with automatic acknowledgement, and D as return message off. The ___2___
    // in the text stands for a bar, which would otherwise end the field; getMessage gives it back
    // as a bar.
    VeltoEvent source(QStringLiteral("IA|Требуется замена ___2___ батареи|D|Напряжение в норме"));
    QCOMPARE(source.getType(), 3);
    QVERIFY(!source.isManualAck());
    QVERIFY(!source.isDeactivateEnabled());
    // State and acknowledge comment belong to the running event and have no input in the dialog,
    // so getEvent must come back without them.
    source.setState(VeltoEvent::StateAcked);
    source.setAckComment(QStringLiteral("проверено"));

    EventDialog dialog;
    dialog.setEvent(source, QStringLiteral("Событие питания"));
    const VeltoEvent read = dialog.getEvent();
    // Equality holds although only the source has an acknowledge comment, so it covers the
    // settings and not the running state.
    QVERIFY(read == source);
    QCOMPARE(read.toSetupString(), source.toSetupString());
    QCOMPARE(read.toSetupString().left(3), QStringLiteral("IA|"));
    QCOMPARE(read.getMessage(), QStringLiteral("Требуется замена | батареи"));
    QCOMPARE(read.getState(), 0);
    QVERIFY(read.getAckComment().isEmpty());

    // Each input changes its own field of the result.
    dialog.findChild<QCheckBox *>(QStringLiteral("autoAck"))->setChecked(false);
    dialog.findChild<QCheckBox *>(QStringLiteral("deactivateEnabled"))->setChecked(true);
    dialog.findChild<QLineEdit *>(QStringLiteral("edtMessageAlarm"))->setText(QStringLiteral("А"));
    dialog.findChild<QLineEdit *>(QStringLiteral("deactivateMessage"))
        ->setText(QStringLiteral("Б"));
    // The source has no level default, so index 0 is the default entry and gives type 1, written
    // as D.
    dialog.findChild<QComboBox *>(QStringLiteral("cmbType"))->setCurrentIndex(0);
    const VeltoEvent changed = dialog.getEvent();
    // D from the combo box, M from the cleared acknowledge box, E from the checked return box, and
    // the two new texts in their places.
    QCOMPARE(changed.toSetupString(), QStringLiteral("DM|А|E|Б"));
}

// Combo box and check boxes are disabled, while the text fields become read-only instead.
// Switching back must undo both.
void TstEventDialog::setEditableLocksInputs()
{
    EventDialog dialog;
    dialog.setEvent(*makeEvent(NoDefault, 5), QStringLiteral("Событие"));
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("cmbType"));
    auto *autoAck = dialog.findChild<QCheckBox *>(QStringLiteral("autoAck"));
    auto *enabled = dialog.findChild<QCheckBox *>(QStringLiteral("deactivateEnabled"));
    auto *message = dialog.findChild<QLineEdit *>(QStringLiteral("edtMessageAlarm"));
    auto *back = dialog.findChild<QLineEdit *>(QStringLiteral("deactivateMessage"));

    dialog.setEditable(false);
    QVERIFY(!combo->isEnabled() && !autoAck->isEnabled() && !enabled->isEnabled());
    QVERIFY(message->isReadOnly() && back->isReadOnly());
    dialog.setEditable(true);
    QVERIFY(combo->isEnabled() && autoAck->isEnabled() && enabled->isEnabled());
    QVERIFY(!message->isReadOnly() && !back->isReadOnly());

    // Each style call reaches its own input only, which the untouched message field confirms; an
    // empty string takes the style off again.
    dialog.setTypeStyleSheet(QStringLiteral("background-color: Yellow;"));
    dialog.setDeactivateMessageStyleSheet(QStringLiteral("background-color: Yellow;"));
    QCOMPARE(combo->styleSheet(), QStringLiteral("background-color: Yellow;"));
    QCOMPARE(back->styleSheet(), QStringLiteral("background-color: Yellow;"));
    QVERIFY(message->styleSheet().isEmpty());
    dialog.setTypeStyleSheet(QString());
    QVERIFY(combo->styleSheet().isEmpty());
}

// Creates the application object that widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstEventDialog)
#include "tst_eventdialog.moc"
