/*
 * Edits one poll service by comparing the editors with what they were filled with. setPollService
 * binds a service, fill shows its values and records them, and save reads the editors again,
 * writes the fields that differ and refills. Address and parameter are read through the same two
 * functions both times, so a mere difference in spelling is not taken for an edit. The service is
 * held by a QPointer and its deleted signal unbinds the editor. Deleting runs through a function
 * installed from outside, and the modem statistics window is made on demand.
 */
#include "setup/connectionsetupwidget.h"
#include "ui_connectionsetupwidget.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "events/eventparam.h"
#include "polling/connectionloadstatisticpollcommand.h"
#include "polling/gsmdispatch.h"
#include "polling/iphysicalcomm.h"
#include "polling/ipollservice.h"
#include "setup/gsmstatistic.h"
#include "setup/serialports.h"
#include "users/user.h"

namespace {

// These two are compared with the service's type; a type that is neither is handled as an IP
// address with a port number.
const QString comKind = QStringLiteral("com");
const QString gsmKind = QStringLiteral("gsm");
const QString createTitle = QStringLiteral("Создание соединения");
const QString deleteTitle = QStringLiteral("Удаление соединения");
const QString lostEventName = QStringLiteral("Событие потери связи");

// A function-local static exists from its first use, so installing does not depend on
// initialization order. It stays empty until setReleaser fills it, and deleteConnection tests for
// that.
ConnectionSetupWidget::Releaser &releaser()
{
    static ConnectionSetupWidget::Releaser installed;
    return installed;
}

bool userMayEditConnections()
{
    return User::currentUser()->canEditConnections();
}

// An invalid time, the neverConnected mark and second 0 of the epoch all count as no connection
// and show as dashes; other times are shown in local time.
QString connectTimeText(const QDateTime &time)
{
    if (!time.isValid() || time == IPhysicalComm::neverConnected() || time.toSecsSinceEpoch() == 0)
        return QStringLiteral("---");
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm"));
}

// Selects the item of exactly that text, or shows the text in the edit field.
void showInCombo(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    } else {
        // The index is cleared before the text is set, because changing the index replaces the
        // text in the edit field.
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    }
}

} // namespace

ConnectionSetupWidget::ConnectionSetupWidget(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::ConnectionSetupWidget)
{
    ui->setupUi(this);
    // Another user may log in while a connection is bound, so the editors are enabled or locked
    // anew at each change of user.
    User::connectCurrentUserChanged(this, SLOT(applyUserRights()));
    setEnabled(false);
}

ConnectionSetupWidget::~ConnectionSetupWidget()
{
    // The window is created without a parent, so nothing else in this class frees it. If it is
    // already gone the QPointer gives null, and deleting null does nothing.
    delete statistic.data();
}

ConnectionSetupWidget *ConnectionSetupWidget::instance()
{
    return sharedInstance<ConnectionSetupWidget>();
}

GsmStatistic *ConnectionSetupWidget::statisticWindow() const
{
    return statistic.data();
}

void ConnectionSetupWidget::setReleaser(Releaser newReleaser)
{
    releaser() = std::move(newReleaser);
}

// An object that is not a poll service casts to null, which leaves the editor unbound and
// disabled. The context object is not used.
void ConnectionSetupWidget::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setPollService(qobject_cast<IPollService *>(object));
}

void ConnectionSetupWidget::setPollService(IPollService *service)
{
    // A service already destroyed has cleared the QPointer, and Qt has dropped its connections by
    // itself; only a living one needs the disconnect.
    if (m_service)
        disconnect(m_service, &IDBParamContainer::deleted, this, &ConnectionSetupWidget::unbind);
    m_service = service;
    // The editors keep the last values shown, but the disabled widget takes no input and save
    // returns at once without a service.
    if (!service) {
        setEnabled(false);
        return;
    }
    connect(service, &IDBParamContainer::deleted, this, &ConnectionSetupWidget::unbind,
            Qt::UniqueConnection);
    setEnabled(true);
    // The ports must be listed before fill, which looks up the stored address among the combo's
    // items; clearing the combo afterwards would lose the selection.
    fillComPorts();
    fill();
    // Only this kind has traffic figures. The unique connection keeps repeated binding of one
    // service from multiplying the calls, and the slot reads the bound service, not the sender.
    if (service->getType() == gsmKind) {
        connect(service, &IPollService::statisticUpdate, this,
                &ConnectionSetupWidget::updateStatisticGsm, Qt::UniqueConnection);
        // A client has no link of its own: the serving workstation sends the figures.
        ConnectionLoadStatisticPollCommand::instance().requestStatistic(service);
    }
    // Needs m_service to be set already, since without a bound service every editor is locked
    // whatever the user's rights.
    applyUserRights();
}

void ConnectionSetupWidget::unbind()
{
    setPollService(nullptr);
}

// Requires a bound service: the pointer is used unchecked, and both callers make sure of it. The
// stack page is 0 for a serial port, 1 for an IP address and 2 for a modem, and it has to be
// chosen before the values are recorded below, because shownAddress and shownParameter read the
// editors of the current page.
void ConnectionSetupWidget::fill()
{
    IPollService *service = m_service.data();
    ui->active->setChecked(service->isActive());
    ui->connectionTypeLabel->setText(service->getTypeCaption());
    ui->stateLabel->setText(service->isConnected() ? QStringLiteral("Подключен")
                                                   : QStringLiteral("Отключен"));
    ui->connectionNameEdit->setText(service->getCaption());
    const QString &kind = service->getType();
    const QString address = service->getAddressConnection();
    const QString parameter = service->getParamConnection();
    if (kind == comKind) {
        ui->typeStack->setCurrentIndex(0);
        showInCombo(ui->comPortNomCombo, address);
        showInCombo(ui->comPortSpeedCombo, parameter);
    } else if (kind == gsmKind) {
        ui->typeStack->setCurrentIndex(2);
        ui->GsmSnEdit->setText(address);
        // A parameter that is not a number reaches the box as 0, which is what toInt gives for it.
        filledBoxes.fill(ui->GsmPortEdit, parameter.toInt(), true);
        ui->GsmCommentEdit->setText(service->getCommentLink());
        updateStatisticGsm();
    } else {
        ui->typeStack->setCurrentIndex(1);
        ui->ipAddressEdit->setText(address);
        filledBoxes.fill(ui->portEdit, parameter.toInt(), true);
    }
    // A stored value outside a box's range shows at the nearer bound and stays stored
    // until the user changes the box.
    filledBoxes.fill(ui->comReconnectTime, service->getReconnectTimeSec(), true);
    filledBoxes.fill(ui->comPackTimeoutTime, service->getPackTimeoutMs(), true);
    filledBoxes.fill(ui->comRepeatePacks, service->getRepeatePackCount(), true);
    ui->traceEnabled->setChecked(service->isTraceEnabled());
    ui->lostEvent->setEvent(service->lostEvent.value, lostEventName);

    // Recorded from the editors and not from the service, so whatever an editor did to a value is
    // on both sides of the comparison in save. A stored port that the box had to move to its bound
    // is therefore not written back unasked.
    filledName = ui->connectionNameEdit->text();
    filledAddress = shownAddress();
    filledParameter = shownParameter();
    filledComment = ui->GsmCommentEdit->text();
    filledActive = ui->active->isChecked();
    filledTrace = ui->traceEnabled->isChecked();
    filledEvent = ui->lostEvent->getEvent();
}

// The list is also kept in listedPorts, against which checkAddress tests a typed port name. It is
// read anew at each binding, so a port plugged in later appears once a connection is bound again.
void ConnectionSetupWidget::fillComPorts()
{
    listedPorts = listSerialPorts();
    ui->comPortNomCombo->clear();
    ui->comPortNomCombo->addItems(listedPorts);
}

void ConnectionSetupWidget::applyUserRights()
{
    const bool editable = m_service && userMayEditConnections();
    // Read-only still lets the name be selected and copied, unlike the disabled editors below.
    ui->connectionNameEdit->setReadOnly(!editable);
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->active, ui->comPortNomCombo, ui->comPortSpeedCombo, ui->delConnection,
             ui->ipAddressEdit, ui->portEdit, ui->comReconnectTime, ui->comPackTimeoutTime,
             ui->comRepeatePacks, ui->traceEnabled, ui->GsmPortEdit, ui->GsmCommentEdit,
             ui->GsmSnEdit, ui->btnGsmStatistic, ui->okButton})
        editor->setEnabled(editable);
    ui->lostEvent->setEditable(editable);
}

// Gives the address in its normal form, for the record in fill and for the comparison in save
// alike. With 0000000ABCD stored, typing 0000000abcd is no change, because both are read in upper
// case.
QString ConnectionSetupWidget::shownAddress() const
{
    switch (ui->typeStack->currentIndex()) {
    case 0:
        return ui->comPortNomCombo->currentText();
    case 1:
        return normalizedIpv4Address(ui->ipAddressEdit->text());
    default:
        return ui->GsmSnEdit->text().toUpper();
    }
}

QString ConnectionSetupWidget::shownParameter() const
{
    switch (ui->typeStack->currentIndex()) {
    case 0:
        return ui->comPortSpeedCombo->currentText();
    case 1:
        // Taken from the box's number, not its text: a stored "0502" is recorded as "502" and so
        // does not look edited.
        return QString::number(ui->portEdit->value());
    default:
        return QString::number(ui->GsmPortEdit->value());
    }
}

void ConnectionSetupWidget::refuse(const QString &text)
{
    messageBoxes()->warning(this, createTitle, text, QMessageBox::Yes);
}

// Lower-case digits fail: "0123456789A" has 11 characters and passes, "0123456789a" does not.
// Typed text arrives here already raised to upper case by shownAddress.
bool ConnectionSetupWidget::isValidSerialNumber(const QString &text)
{
    if (text.size() != 11)
        return false;
    for (QChar c : text) {
        if (!QStringLiteral("0123456789ABCDEF").contains(c))
            return false;
    }
    return true;
}

bool ConnectionSetupWidget::checkAddress(const QString &kind, QString &address)
{
    if (kind == gsmKind) {
        if (!isValidSerialNumber(address)) {
            refuse(QStringLiteral("Неверный серийный номер %1").arg(address));
            return false;
        }
        IPollService *holder = nullptr;
        IPollService::pollServiceList()->forEachType([&](IPollService *other) {
            if (other->getType() == gsmKind && other->getAddressConnection() == address)
                holder = other;
        });
        // Finding the bound service itself is no conflict. That happens when only the server port
        // was edited, since the address is checked then too.
        if (holder && holder != m_service) {
            refuse(QStringLiteral("Соединение с номером %1 уже существует").arg(address));
            return false;
        }
        return true;
    }
    // A serial port is tested against the ports listed at binding; every remaining kind needs a
    // valid IPv4 address.
    const bool valid = kind == comKind ? isAcceptablePortName(address, listedPorts)
                                       : isValidIpv4Address(address);
    if (!valid)
        refuse(QStringLiteral("Неверный адрес соединения %1").arg(address));
    return valid;
}

bool ConnectionSetupWidget::currentUserMayEdit() const
{
    return userMayEditConnections();
}

// Works in the order of right, address check, reading, writing and refilling, so a refusal leaves
// the service untouched.
void ConnectionSetupWidget::save()
{
    IPollService *service = m_service.data();
    if (!service)
        return;
    // The locked button is not enough, because save is public and can be called without it.
    if (!mayWriteNow()) {
        writeDebugLogByType(QStringLiteral("ConnectionSetupWidget: no right to edit connections, "
                                           "connection %1 is not saved")
                                .arg(service->getId()),
                            4);
        return;
    }
    const QString kind = service->getType();
    QString address = shownAddress();
    const QString parameter = shownParameter();
    // A change of either half leads to the check and later to a write of both, since
    // setConnectionParams takes them as a pair. Changing port 502 to 503 passes the old address
    // along with the new port.
    const bool linkEdited = address != filledAddress || parameter != filledParameter;
    // A refused address writes nothing, the common fields neither.
    if (linkEdited && !checkAddress(kind, address))
        return;

    // Everything is read before the first write, so the values are those present at Apply even if
    // a setter's signals should reach the editors.
    const QString name = ui->connectionNameEdit->text();
    const QString comment = ui->GsmCommentEdit->text();
    const bool active = ui->active->isChecked();
    const bool trace = ui->traceEnabled->isChecked();
    const VeltoEvent lost = ui->lostEvent->getEvent();
    const bool reconnectEdited = filledBoxes.edited(ui->comReconnectTime);
    const bool timeoutEdited = filledBoxes.edited(ui->comPackTimeoutTime);
    const bool repeatsEdited = filledBoxes.edited(ui->comRepeatePacks);
    const int reconnect = ui->comReconnectTime->value();
    const int timeout = ui->comPackTimeoutTime->value();
    const int repeats = ui->comRepeatePacks->value();

    if (linkEdited)
        service->setConnectionParams(address, parameter);
    // For other kinds fill does not load this field, so it may still hold the comment of a modem
    // connection bound earlier.
    if (kind == gsmKind && comment != filledComment)
        service->setCommentLink(comment);
    // The writes refresh nothing here, but a write may end in the connection's deletion.
    if (!m_service)
        return;
    if (active != filledActive)
        service->setActive(active);
    if (name != filledName)
        service->setNameConnection(name);
    if (reconnectEdited)
        service->setReconnectTimeSec(reconnect);
    if (timeoutEdited)
        service->setPackTimeoutMs(timeout);
    if (repeatsEdited)
        service->setRepeatePackCount(repeats);
    if (trace != filledTrace)
        service->setTraceEnabled(trace);
    // A raised lost event keeps its state: only its setup changes.
    if (lost != filledEvent)
        setEventSetup(&service->lostEvent, lost);
    // The refill makes the written values the new basis of comparison, so a second Apply without
    // edits finds nothing to write.
    if (m_service)
        fill();
}

void ConnectionSetupWidget::on_okButton_clicked()
{
    save();
}

void ConnectionSetupWidget::on_delConnection_clicked()
{
    deleteConnection();
}

void ConnectionSetupWidget::deleteConnection()
{
    // A guarded copy of its own: it turns null if the service dies during a message box, and it
    // still holds the service after setPollService(nullptr) has cleared m_service.
    const QPointer<IPollService> service = m_service;
    if (!service)
        return;
    if (!userMayEditConnections()) {
        writeDebugLogByType(QStringLiteral("ConnectionSetupWidget: no right to edit connections, "
                                           "connection %1 is not deleted")
                                .arg(service->getId()),
                            4);
        return;
    }
    const int devices = service->getDeviceCount();
    if (devices > 0) {
        messageBoxes()->warning(
            this, deleteTitle,
            QStringLiteral("Соединение %1 используется %2 прибором(ми)\nСначала отключите "
                           "соединение от приборов.")
                .arg(service->getCaption())
                .arg(devices),
            QMessageBox::Yes);
        return;
    }
    // No is the default button, so pressing Enter by habit keeps the connection.
    const QMessageBox::StandardButton answer = messageBoxes()->warning(
        this, deleteTitle,
        QStringLiteral("Вы уверены, что хотите отключить и удалить соединение %1")
            .arg(service->getCaption()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The connection may have gone while the question was open.
    if (answer != QMessageBox::Yes || !service || !userMayEditConnections())
        return;
    // Tested before anything is changed: without a releaser the connection stays active and bound.
    if (!releaser()) {
        writeDebugLogByType(QStringLiteral("ConnectionSetupWidget: connection %1 cannot be "
                                           "deleted without an application")
                                .arg(service->getId()),
                            4);
        return;
    }
    // Switched off and let go at once: the release closes the link itself, and nothing
    // here waits or runs the event loop while the connection is on its way out.
    if (service->isActive())
        service->setActive(false);
    // Unbinding comes before the release, so the deleted signal no longer reaches this editor and
    // none of its slots works on a service that is going away.
    setPollService(nullptr);
    releaser()(service.data());
}

void ConnectionSetupWidget::updateStatisticGsm()
{
    IPollService *service = m_service.data();
    // The signal of a modem connection bound earlier can still arrive while another kind, or
    // nothing, is bound; such a call changes nothing.
    if (!service || service->getType() != gsmKind)
        return;
    quint64 received = 0;
    quint64 sent = 0;
    QDateTime first;
    QDateTime last;
    service->getCommStatistic(received, sent, first, last);
    ui->lblUploadDownload->setText(
        QStringLiteral("%1/%2").arg(QString::number(received), QString::number(sent)));
    // A time left unset shows as dashes, so a link with neither time known reads "---/---".
    ui->lblFirstLastTimeConnect->setText(
        QStringLiteral("%1/%2").arg(connectTimeText(first), connectTimeText(last)));
    // As long as the window object exists, its list is rebuilt with each update of the figures.
    if (statistic) {
        statistic->resetTable();
        statistic->showSerialNumbers(GsmDispatch::instance()->getSerialNumberList());
    }
}

void ConnectionSetupWidget::on_btnGsmStatistic_clicked()
{
    if (!m_service || m_service->getType() != gsmKind)
        return;
    // The window is reused once made, and its snSelected signal is connected only at creation, so
    // one selection asks one question.
    if (statistic) {
        statistic->resetTable();
    } else {
        statistic = new GsmStatistic;
        statistic->setMinimumWidth(800);
        connect(statistic, &GsmStatistic::snSelected, this,
                &ConnectionSetupWidget::newGsmSnSelected);
    }
    statistic->showSerialNumbers(GsmDispatch::instance()->getSerialNumberList());
    statistic->show();
    statistic->setWindowModality(Qt::WindowModal);
}

void ConnectionSetupWidget::newGsmSnSelected(const QString &serialNumber)
{
    // The field is enabled only for a bound connection and a user with the right to edit, so its
    // state stands for both. Choosing the number already shown asks nothing.
    if (!ui->GsmSnEdit->isEnabled() || ui->GsmSnEdit->text() == serialNumber)
        return;
    const QMessageBox::StandardButton answer = messageBoxes()->question(
        this, QStringLiteral("Смена серийного номера соединения"),
        QStringLiteral("Вы уверены, что хотите изменить серийный номер соединения %1 на %2")
            .arg(ui->GsmSnEdit->text(), serialNumber),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Only the editor's text changes here; the number is checked and written when the user applies
    // it.
    if (answer == QMessageBox::Yes)
        ui->GsmSnEdit->setText(serialNumber);
}
