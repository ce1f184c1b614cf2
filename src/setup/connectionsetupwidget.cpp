#include "setup/connectionsetupwidget.h"

#include "base/debuglog.h"
#include "polling/ipollservice.h"
#include "ui_connectionsetupwidget.h"
#include "users/user.h"

ConnectionSetupWidget::ConnectionSetupWidget(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::ConnectionSetupWidget)
{
    ui->setupUi(this);
    User::connectCurrentUserChanged(this, SLOT(updateEditEnabled()));
    refresh();
}

ConnectionSetupWidget::~ConnectionSetupWidget() = default;

ConnectionSetupWidget *ConnectionSetupWidget::instance()
{
    return sharedInstance<ConnectionSetupWidget>();
}

void ConnectionSetupWidget::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setPollService(qobject_cast<IPollService *>(object));
}

void ConnectionSetupWidget::setPollService(IPollService *service)
{
    if (m_service)
        disconnect(m_service, nullptr, this, nullptr);
    m_service = service;
    if (service)
        connect(service, &IDBParamContainer::deleted, this, &ConnectionSetupWidget::serviceDeleted,
                Qt::UniqueConnection);
    refresh();
}

void ConnectionSetupWidget::serviceDeleted()
{
    setPollService(nullptr);
}

void ConnectionSetupWidget::refresh()
{
    IPollService *service = m_service.data();
    ui->nameEdit->setText(service ? service->getCaption() : QString());
    ui->kindLabel->setText(service ? service->getTypeCaption() : QString());
    ui->addressEdit->setText(service ? service->getAddressConnection() : QString());
    ui->paramEdit->setText(service ? service->getParamConnection() : QString());
    ui->activeCheck->setChecked(service && service->isActive());
    ui->traceCheck->setChecked(service && service->isTraceEnabled());
    ui->packTimeoutEdit->setValue(service ? service->getPackTimeoutMs() : 0);
    ui->repeatePackCountEdit->setValue(service ? service->getRepeatePackCount() : 0);
    updateEditEnabled();
}

void ConnectionSetupWidget::updateEditEnabled()
{
    const bool editable = m_service && User::currentUser()->canEditDevices();
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->nameEdit, ui->addressEdit, ui->paramEdit, ui->activeCheck, ui->traceCheck,
             ui->packTimeoutEdit, ui->repeatePackCountEdit, ui->saveButton})
        editor->setEnabled(editable);
}

void ConnectionSetupWidget::save()
{
    IPollService *service = m_service.data();
    if (!service)
        return;
    if (!User::currentUser()->canEditDevices()) {
        writeDebugLogByType(QStringLiteral("ConnectionSetupWidget: no right to edit devices, "
                                           "connection %1 is not saved")
                                .arg(service->getId()),
                            3);
        return;
    }
    service->setNameConnection(ui->nameEdit->text());
    service->setConnectionParams(ui->addressEdit->text(), ui->paramEdit->text());
    service->setActive(ui->activeCheck->isChecked());
    service->setPackTimeoutMs(ui->packTimeoutEdit->value());
    service->setRepeatePackCount(ui->repeatePackCountEdit->value());
    service->setTraceEnabled(ui->traceCheck->isChecked());
}

void ConnectionSetupWidget::on_saveButton_clicked()
{
    save();
}
