/*
 * Shows the setup of one event in a group box and builds a new event from the inputs. setEvent
 * rebuilds the type list and records in defaultEntry whether it starts with the default entry;
 * later index conversions depend on that flag, so getEvent belongs after a setEvent. The event
 * filter marks an edit as begun on a press in an input, and from then on setEvent leaves the two
 * texts alone until endEditDialog. Single changes leave as signals carrying the caption as the
 * event's name.
 */
#include "events/forms/eventdialog.h"

#include "ui_eventdialog.h"
#include "users/user.h"

#include <QEvent>

namespace {
// Event type by combo index, counted as if the default entry were always there.
const int kTypeByIndex[]
    = {VeltoEvent::TypeDefault, VeltoEvent::TypeNone,    VeltoEvent::TypeLog,
       VeltoEvent::TypeInfo,    VeltoEvent::TypeWarning, VeltoEvent::TypeError};
const int kTypeCount = int(sizeof(kTypeByIndex) / sizeof(kTypeByIndex[0]));
} // namespace

EventDialog::EventDialog(QWidget *parent) : QGroupBox(parent), ui(new Ui::EventDialog)
{
    // setupUi creates the inputs, so the filters can only be installed after it. It also connects
    // the on_<input>_<signal> slots by their names: renaming an input or a slot breaks the
    // connection without a compile error.
    ui->setupUi(this);
    ui->cmbType->installEventFilter(this);
    ui->autoAck->installEventFilter(this);
    ui->edtMessageAlarm->installEventFilter(this);
    ui->deactivateEnabled->installEventFilter(this);
    ui->deactivateMessage->installEventFilter(this);
}

EventDialog::~EventDialog()
{
    delete ui;
}

// Without the default entry the list starts one place later in the table, so the index is shifted
// by one: index 3 gives 4 and TypeWarning, while with the default entry index 3 is TypeInfo.
int EventDialog::typeFromIndex(int index, bool withDefaultEntry)
{
    const int full = withDefaultEntry ? index : index + 1;
    if (full < 0 || full >= kTypeCount)
        return VeltoEvent::TypeNone;
    return kTypeByIndex[full];
}

// The reverse search. Without the default entry it starts at 1, so TypeDefault is not found and
// gives -1; TypeWarning at place 4 then gives index 3.
int EventDialog::indexFromType(int type, bool withDefaultEntry)
{
    for (int full = withDefaultEntry ? 0 : 1; full < kTypeCount; ++full) {
        if (kTypeByIndex[full] == type)
            return withDefaultEntry ? full : full - 1;
    }
    return -1;
}

void EventDialog::setEvent(const VeltoEvent &event, const QString &caption)
{
    name = caption;
    ui->cmbType->clear();

    // The default entry is offered when the event has no default, or when that default is itself
    // of type TypeDefault. It has to be added before the fixed types to stand at index 0.
    const VeltoEvent *def = event.getDefaultEvent();
    if (!def || def->getType() == VeltoEvent::TypeDefault) {
        const int shownType = def ? def->getType() : int(VeltoEvent::TypeDefault);
        ui->cmbType->addItem(tr("По умолчанию (%1)").arg(VeltoEvent::getTypeName(shownType)));
        defaultEntry = true;
    } else {
        defaultEntry = false;
    }

    // Texts the operator is typing survive a refresh of the event; the type and the check boxes
    // are refreshed even then.
    if (!editInProgress) {
        ui->edtMessageAlarm->setText(event.getMessage());
        ui->deactivateMessage->setText(event.getReturnMessage());
    }

    // The order must match kTypeByIndex from its second entry on, as items are found by position
    // only.
    for (int type : {VeltoEvent::TypeNone, VeltoEvent::TypeLog, VeltoEvent::TypeInfo,
                     VeltoEvent::TypeWarning, VeltoEvent::TypeError})
        ui->cmbType->addItem(VeltoEvent::getTypeName(type));

    // A type the list has no item for (type 1 following a fixed level) shows no selection
    // and is given back unchanged by getEvent until the user picks an item.
    const int index = indexFromType(event.getType(), defaultEntry);
    typeWithoutItem = event.getType();
    // The list shows the placeholder while its index is -1, so the type stays readable even
    // without an item.
    ui->cmbType->setPlaceholderText(VeltoEvent::getTypeName(event.getType()));
    ui->cmbType->setCurrentIndex(index);

    // Setting the boxes from code does not emit clicked, so filling the form is not reported as an
    // edit. The box means the opposite of the event's flag, here and in getEvent.
    ui->autoAck->setChecked(!event.isManualAck());
    ui->deactivateEnabled->setChecked(event.isDeactivateEnabled());

    static const QString locked = QStringLiteral("Заблокировано");
    // A title that starts with the locked text was set from outside and is kept; only the state
    // suffix is skipped, since the inputs are already filled.
    if (title().left(locked.size()) == locked)
        return;
    QString suffix;
    switch (event.getState()) {
    case VeltoEvent::StateOff:
        suffix = tr(" - Не активно");
        break;
    case VeltoEvent::StateActive:
        suffix = tr(" - Активно");
        break;
    case VeltoEvent::StateIsWaiting:
        suffix = tr(" - Ждет подтверждения");
        break;
    case VeltoEvent::StateAcked:
        suffix = tr(" - Подтверждено");
        break;
    default:
        break;
    }
    setTitle(caption + suffix);
}

VeltoEvent EventDialog::getEvent() const
{
    const int index = ui->cmbType->currentIndex();
    const int type = index < 0 ? typeWithoutItem : typeFromIndex(index, defaultEntry);
    return VeltoEvent(type, ui->edtMessageAlarm->text(), !ui->autoAck->isChecked(),
                      ui->deactivateMessage->text(), ui->deactivateEnabled->isChecked());
}

// The text inputs become read-only instead of disabled, so their text can still be selected and
// copied.
void EventDialog::setEditable(bool editable)
{
    ui->cmbType->setEnabled(editable);
    ui->autoAck->setEnabled(editable);
    ui->deactivateEnabled->setEnabled(editable);
    ui->edtMessageAlarm->setReadOnly(!editable);
    ui->deactivateMessage->setReadOnly(!editable);
}

void EventDialog::setTypeStyleSheet(const QString &styleSheet)
{
    ui->cmbType->setStyleSheet(styleSheet);
}

void EventDialog::setAutoAckStyleSheet(const QString &styleSheet)
{
    ui->autoAck->setStyleSheet(styleSheet);
}

void EventDialog::setMessageAlarmStyleSheet(const QString &styleSheet)
{
    ui->edtMessageAlarm->setStyleSheet(styleSheet);
}

void EventDialog::setDeactivateEnabledStyleSheet(const QString &styleSheet)
{
    ui->deactivateEnabled->setStyleSheet(styleSheet);
}

void EventDialog::setDeactivateMessageStyleSheet(const QString &styleSheet)
{
    ui->deactivateMessage->setStyleSheet(styleSheet);
}

// A mouse or key press in a watched input starts the edit, before any value has changed. The
// signal goes out on each such press, not just the first, so a receiver must bear repeats.
bool EventDialog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if ((t == QEvent::MouseButtonPress || t == QEvent::KeyPress)
        && User::currentUser()->canEditDevices()) {
        editInProgress = true;
        emit signalEventLogIsEditProgress();
    }
    // Only watching: the input still gets the press.
    return QGroupBox::eventFilter(watched, event);
}

void EventDialog::on_cmbType_activated(const QString &)
{
    // The index is the raw position: 0 is the default entry if there is one, otherwise TypeNone. A
    // receiver needs hasDefaultEntry to turn it into a type.
    emit signalCmbTypeActivated(name, ui->cmbType->currentIndex());
}

void EventDialog::on_autoAck_clicked()
{
    emit signalChkAutoAckActivated(name, ui->autoAck->isChecked());
}

void EventDialog::on_edtMessageAlarm_editingFinished()
{
    // Comes on Return or when the input loses focus, not on each keystroke.
    emit signalMessageEdit(name, ui->edtMessageAlarm->text());
}

void EventDialog::on_deactivateEnabled_clicked()
{
    emit signalChkDeactivatedEnable(name, ui->deactivateEnabled->isChecked());
}

void EventDialog::on_deactivateMessage_editingFinished()
{
    emit signalDeactivateMessageEdit(name, ui->deactivateMessage->text());
}

void EventDialog::endEditDialog()
{
    editInProgress = false;
}
