/*
 * Edits one notification group: its own flags and texts, the recipients linked to it, and the
 * device and channel filter of the recipient selected in its list. Binding a group refills the
 * form through onChanged() and applies the user's rights through onUserChanged(), while
 * refreshClientFilter() redraws the individual filter. That filter is text kept in the recipient,
 * such as ";D5;D12" for devices and ";C7" for channels, and its buttons write it at once, without
 * save(). Because it belongs to the recipient and not to the group, a change made here shows under
 * other groups with that recipient too.
 */
#include "informers/forms/informerfilterdialog.h"
#include "ui_informerfilterdialog.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "dialogs/modeworkingdialog.h"
#include "events/logprocessor.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "model/applicationhooks.h"
#include "polling/idevice.h"
#include "users/user.h"

#include <QJsonObject>
#include <QListWidgetItem>

namespace {

// on_btnIFiltreRemove_clicked() tells devices from channels by the first six letters of a row, so
// these words must match the ones compared there.
const QString devicePrefix = QStringLiteral("Прибор: ");
const QString channelPrefix = QStringLiteral("Датчик: ");

// A user entry of this editor in the journal, in the current session.
void journal(int objectId, const QString &text)
{
    logProcessor.addLog(objectId, text, QJsonObject(), nullptr, QString());
}

QStringList filterParts(const QString &filter)
{
    return filter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The filter without every part equal to the token, as ";" + each remaining part; the
// filter itself when the token is not among its parts.
QString withoutPart(const QString &filter, const QString &token, bool *removed)
{
    // Whole parts are compared, so taking D1 out of ";D1;D12;D1" leaves ";D12"; taking out the
    // last remaining part leaves an empty filter.
    QStringList parts = filterParts(filter);
    *removed = parts.removeAll(token) > 0;
    if (!*removed)
        return filter;
    QString rest;
    for (const QString &part : qAsConst(parts))
        rest += QLatin1Char(';') + part;
    return rest;
}

// The id after the last ";" of an entry or a combo text, blanks ignored.
QString idAfterLastSemicolon(const QString &text)
{
    // A caption may itself hold a semicolon: "A; B; 12" still gives "12". Without any semicolon
    // lastIndexOf() returns -1 and the whole text is taken.
    return text.mid(text.lastIndexOf(QLatin1Char(';')) + 1).trimmed();
}

} // namespace

InformerFilterDialog::InformerFilterDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::InformerFilterDialog)
{
    ui->setupUi(this);
    ui->newClient->setContainerList(IInformerClient::getList());
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    onChanged();
    onUserChanged();
}

InformerFilterDialog::~InformerFilterDialog() = default;

InformerFilterDialog *InformerFilterDialog::instance()
{
    return IBaseDialog::sharedInstance<InformerFilterDialog>();
}

void InformerFilterDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setObject(qobject_cast<InformerFilter *>(object));
    // setObject() returns early for the group already bound and otherwise does not touch the
    // individual filter, so it is redrawn here in both cases.
    refreshClientFilter();
}

void InformerFilterDialog::setObject(InformerFilter *newGroup)
{
    // Null passes this test, so unbinding empties the form even when the group is already gone.
    if (newGroup && newGroup == group)
        return;
    if (group)
        disconnect(group, nullptr, this, nullptr);
    group = newGroup;
    if (newGroup) {
        connect(newGroup, &IDBParamContainer::changed, this, &InformerFilterDialog::onChanged,
                Qt::UniqueConnection);
        // A group deleted elsewhere stays in memory out of use: the editor lets it go, so
        // that nothing is saved into it.
        connect(newGroup, &IDBParamContainer::deleted, this, [this] { setObject(nullptr); });
    }
    onChanged();
    onUserChanged();
}

void InformerFilterDialog::onChanged()
{
    InformerFilter *current = group.data();
    ui->captionEdit->setText(current ? current->getCaption() : QString());
    ui->errors->setChecked(current && current->getSendErrorsFlag());
    ui->warnings->setChecked(current && current->getSendWarningsFlag());
    ui->infos->setChecked(current && current->getSendInfoFlag());
    ui->sendNormalState->setChecked(current && current->getSendNormalStateFlag());
    ui->sendDelay->setValue(current ? current->getSendDelay() : 0);
    // The widget gets the address of the group's own period, and null on unbinding, so that it is
    // not left with the period of a group the editor has let go.
    ui->modeWorking->setWorkingPeriod(current ? &current->workingPeriod : nullptr);
    ui->clientsList->setContainerList(current ? current->getConnections() : nullptr);
}

void InformerFilterDialog::onUserChanged()
{
    const bool editable = group && User::currentUser() && User::currentUser()->canEditInformers();
    // The test mail button is among these, so sending a test from here needs the editing right
    // too.
    const QList<QWidget *> switched {
        ui->clientsList,
        ui->errors,
        ui->warnings,
        ui->infos,
        ui->sendNormalState,
        ui->delButton,
        ui->saveButton,
        ui->testEmailButton,
        ui->individualClientFiltre,
        ui->cmbIFiltreChannel,
        ui->cmbIFiltreDevice,
        ui->btnIFiltreAddChannel,
        ui->btnIFiltreAddDevice,
        ui->btnIFiltreRemove,
        ui->newClient,
        ui->addClientButton,
        ui->delClientButton,
    };
    for (QWidget *widget : switched)
        widget->setEnabled(editable);
    ui->captionEdit->setReadOnly(!editable);
    ui->sendDelay->setReadOnly(!editable);
    ui->modeWorking->setEditable(editable);
}

bool InformerFilterDialog::currentUserMayEdit() const
{
    return User::currentUser() && User::currentUser()->canEditInformers();
}

void InformerFilterDialog::save()
{
    InformerFilter *current = group.data();
    if (!current || !mayWriteNow())
        return;
    // The values are read before the first setter runs: a change notice of the group
    // refills the form.
    const QString caption = ui->captionEdit->text();
    const bool errors = ui->errors->isChecked();
    const bool warnings = ui->warnings->isChecked();
    const bool infos = ui->infos->isChecked();
    const bool normalState = ui->sendNormalState->isChecked();
    const int delay = ui->sendDelay->value();
    // The working mode writes what differs, before a change notice refills the form.
    ui->modeWorking->save();
    current->setCaption(caption);
    current->setSendErrorsFlag(errors);
    current->setSendWarningsFlag(warnings);
    current->setSendInfoFlag(infos);
    current->setSendNormalStateFlag(normalState);
    current->setSendDelay(delay);
}

void InformerFilterDialog::on_saveButton_clicked()
{
    save();
}

IInformerClient *InformerFilterDialog::selectedClient() const
{
    const int id = ui->clientsList->getCurrentId();
    // An id below 1 is taken as no selection, and the registry is not asked.
    return id > 0 ? IInformerClient::getList()->getById(id) : nullptr;
}

void InformerFilterDialog::on_addClientButton_clicked()
{
    InformerFilter *current = group.data();
    if (!current)
        return;
    IInformerClient *client = IInformerClient::getList()->getById(ui->newClient->getCurrentId());
    if (!client)
        return;
    // The link is checked before and after, so the journal gets an entry only when this call made
    // it; a recipient already linked, or not accepted, leaves none.
    const bool wasLinked = current->hasConnection(client);
    current->addClient(client);
    if (!wasLinked && current->hasConnection(client))
        journal(client->getId(), QStringLiteral("Добавление пользователя в фильтр оповещений"));
    refreshClientFilter();
}

void InformerFilterDialog::on_delClientButton_clicked()
{
    InformerFilter *current = group.data();
    if (!current)
        return;
    IInformerClient *client = selectedClient();
    if (!client)
        return;
    const QMessageBox::StandardButton answer = messageBoxes()->warning(
        this, QStringLiteral("Удаление пользователя из списка"),
        QStringLiteral("Вы действительно хотите удалить пользователя ") + client->getCaption(),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The question box runs an event loop in which the group may be deleted and unbound, so the
    // binding is checked again after the answer.
    if (answer != QMessageBox::Yes || !group)
        return;
    current->removeClient(client);
    if (!current->hasConnection(client))
        journal(current->getId(),
                QStringLiteral("Удаление клиента из фильтра оповещений ") + client->getCaption());
}

void InformerFilterDialog::on_clientsList_clicked(const QModelIndex &)
{
    // Cleared first, or each click would add all devices again. The rows read "caption; id", and
    // on_btnIFiltreAddDevice_clicked() takes the id back out of that text.
    ui->cmbIFiltreDevice->clear();
    IDevice::getDeviceList()->forEachType([this](IDevice *device) {
        ui->cmbIFiltreDevice->addItem(device->getCaption() + QStringLiteral("; ")
                                      + QString::number(device->getId()));
    });
    ui->cmbIFiltreChannel->setContainerList(IChannel::getChannelList());
    refreshClientFilter();
}

void InformerFilterDialog::on_btnIFiltreAddDevice_clicked()
{
    if (!group)
        return;
    ui->individualClientFiltre->clear();
    bool isNumber = false;
    // toInt() gives 0 for a text without a number; isNumber keeps an empty choice from becoming
    // the token D0.
    const int deviceId = idAfterLastSemicolon(ui->cmbIFiltreDevice->currentText()).toInt(&isNumber);
    IInformerClient *client = selectedClient();
    if (!isNumber || !client)
        return;
    const QString token = QStringLiteral("D") + QString::number(deviceId);
    const QString filter = client->getDeviceListFiltre();
    // Compared part by part, since a plain text search for D1 would also hit D12. The separator
    // goes in front of the token, so an empty filter becomes ";D5" and then ";D5;D7";
    // filterParts() skips the empty part before the first semicolon.
    if (!filterParts(filter).contains(token)) {
        client->setDeviceListFiltre(filter + QLatin1Char(';') + token);
        journal(deviceId, QStringLiteral("Добавление прибора в фильтр оповещений"));
    }
    refreshClientFilter();
}

void InformerFilterDialog::on_btnIFiltreAddChannel_clicked()
{
    if (!group)
        return;
    ui->individualClientFiltre->clear();
    const int channelId = ui->cmbIFiltreChannel->getCurrentId();
    IInformerClient *client = selectedClient();
    if (channelId < 1 || !client)
        return;
    const QString token = QStringLiteral("C") + QString::number(channelId);
    const QString filter = client->getChannelListFiltre();
    if (!filterParts(filter).contains(token)) {
        client->setChannelListFiltre(filter + QLatin1Char(';') + token);
        // A filter grown past what can be stored is refused (and said): nothing was added.
        if (filterParts(client->getChannelListFiltre()).contains(token))
            journal(channelId, QStringLiteral("Добавление канала в фильтр оповещений"));
    }
    refreshClientFilter();
}

void InformerFilterDialog::on_btnIFiltreRemove_clicked()
{
    if (!group)
        return;
    const QList<QListWidgetItem *> selected = ui->individualClientFiltre->selectedItems();
    // The texts are copied because the items belong to the list, and a refill while the question
    // is open would delete them.
    QStringList texts;
    QString listed;
    for (const QListWidgetItem *item : selected) {
        texts.append(item->text());
        listed += item->text() + QLatin1Char('\n');
    }
    if (!texts.isEmpty()) {
        const QMessageBox::StandardButton answer = messageBoxes()->warning(
            this, QStringLiteral("Удаление элементов фильтра"),
            QStringLiteral("Вы уверены, что хотите удалить элементы\n") + listed,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    IInformerClient *client = selectedClient();
    bool anyRemoved = false;
    for (const QString &text : qAsConst(texts)) {
        if (!client || text.isEmpty())
            continue;
        const QString id = idAfterLastSemicolon(text);
        bool removed = false;
        // The first word picks the filter and the id makes the token: "Прибор: Насос; 12" takes
        // D12 out of the device filter, "Датчик: T1; 7" takes C7 out of the channel filter.
        if (text.left(6) == QStringLiteral("Прибор")) {
            const QString rest
                = withoutPart(client->getDeviceListFiltre(), QStringLiteral("D") + id, &removed);
            if (removed)
                client->setDeviceListFiltre(rest);
        } else if (text.left(6) == QStringLiteral("Датчик")) {
            const QString rest
                = withoutPart(client->getChannelListFiltre(), QStringLiteral("C") + id, &removed);
            if (removed)
                client->setChannelListFiltre(rest);
        }
        anyRemoved = anyRemoved || removed;
    }
    // One entry stands for all rows removed together, so it carries no single object's id.
    if (anyRemoved)
        journal(0, QStringLiteral("Удаление элементов из фильтра оповещений"));
    refreshClientFilter();
}

// Rebuilds the rows from the recipient's stored text and may also write to it: for a device that
// no longer exists it asks whether to drop the token. The list is cleared before the checks, so
// without a group or a selected recipient it stays empty.
void InformerFilterDialog::refreshClientFilter()
{
    QListWidget *list = ui->individualClientFiltre;
    list->clear();
    if (!group)
        return;
    IInformerClient *client = selectedClient();
    if (!client)
        return;
    // Held: a question box below runs an event loop in which the recipient may go.
    const QPointer<IInformerClient> held(client);

    const QString devices = client->getDeviceListFiltre();
    // The loop walks parts split beforehand, so removing a token inside it does not disturb the
    // walk. A part that is not D and a number gets no row but stays in the stored filter.
    for (const QString &part : filterParts(devices)) {
        if (!part.startsWith(QLatin1Char('D'))) {
            qCWarning(logCategoryWarning()) << "ErrorParseDeviceFilter messages";
            continue;
        }
        bool isNumber = false;
        const int id = part.mid(1).toInt(&isNumber);
        if (!isNumber)
            continue;
        const QString idText = QString::number(id);
        if (IDevice *device = IDevice::findDevice(id)) {
            list->addItem(devicePrefix + device->getCaption() + QStringLiteral("; ") + idText);
            continue;
        }
        const QMessageBox::StandardButton answer = messageBoxes()->warning(
            nullptr, QStringLiteral("Фильтры пользователя"),
            QStringLiteral("Прибор, заданный у пользователя больше не существует, удалить его у "
                           "пользователя?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (!held)
            return;
        if (answer == QMessageBox::Yes) {
            bool removed = false;
            // The filter is read again instead of taken from devices: with ";D5;D6", both gone and
            // both confirmed, the first pass leaves ";D6", and starting the second from the old
            // text would bring D5 back.
            const QString rest
                = withoutPart(held->getDeviceListFiltre(), QStringLiteral("D") + idText, &removed);
            if (removed)
                held->setDeviceListFiltre(rest);
            list->addItem(devicePrefix + QStringLiteral("; ") + idText);
        } else {
            // The row still ends in the id, so the remove button can form the token from it.
            list->addItem(devicePrefix + QStringLiteral("Устройство удалено; ") + idText);
        }
    }

    // held is not null here, because the loop above returns as soon as a question ends with the
    // recipient gone. The channel loop asks nothing, so it needs no such check.
    const QString channels = held->getChannelListFiltre();
    for (const QString &part : filterParts(channels)) {
        if (!part.startsWith(QLatin1Char('C')))
            continue;
        bool isNumber = false;
        const int id = part.mid(1).toInt(&isNumber);
        if (!isNumber)
            continue;
        // A channel that is gone shows its id without a caption; it can be removed as any
        // other entry.
        IChannel *channel = IChannel::getChannelList()->getById(id);
        list->addItem(channelPrefix + (channel ? channel->getCaption() : QString())
                      + QStringLiteral("; ") + QString::number(id));
    }

    // The hint depends on the stored texts and not on the rows: a filter holding only unreadable
    // parts shows an empty list but sets no hint.
    if (devices.isEmpty() && channels.isEmpty())
        list->setToolTip(QStringLiteral("При установке фильтра, если заданы приборы или датчики, "
                                        "сообщения пользователю будут только от этих приборов или "
                                        "датчиков"));
}

void InformerFilterDialog::on_testEmailButton_clicked()
{
    // Acts on the bound group itself; entries in the form that are not yet saved are not passed
    // along.
    if (InformerFilter *current = group.data())
        current->sendTestMessage();
}

void InformerFilterDialog::on_delButton_clicked()
{
    InformerFilter *current = group.data();
    if (!current)
        return;
    // Both are taken before the deletion, because the journal entry written after it needs them.
    const int id = current->getId();
    const QString caption = current->getCaption();
    // The application asks and deletes; the deletion is journaled only when it happened.
    // A deleted group stays in memory, out of the registry.
    confirmDeleteApplicationObject(current);
    if (lookupObject(id) != current)
        journal(id, QStringLiteral("Удаление фильтра оповещений ") + caption);
    setObject(nullptr);
}
