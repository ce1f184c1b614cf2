#pragma once

#include "events/veltoevent.h"
#include "mainwindow/ibasedialog.h"
#include "setup/filledboxes.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class ConnectionSetupWidget;
}

class GsmStatistic;
class IPollService;

// The editor of one connection: name, activity, the link settings of its kind (serial port
// and speed; IP address and port; GSM modem serial number, server port and comment with the
// traffic figures), the poll timing, packet tracing and the lost-connection event; Apply,
// delete and the GSM modem list. The editors follow the current user's right to edit
// connections, and every write checks it again. Apply writes only what the user changed, and
// restarts the link only when its address or parameter changed.
class ConnectionSetupWidget : public IBaseDialog
{
    Q_OBJECT
public:
    explicit ConnectionSetupWidget(QWidget *parent = nullptr);
    ~ConnectionSetupWidget() override;

    // The one editor of the program, made on first request without a parent.
    static ConnectionSetupWidget *instance();

    // Closes, detaches and deletes a connection for good; the application installs it.
    using Releaser = std::function<void(IPollService *service)>;
    static void setReleaser(Releaser releaser);

    void save() override;
    bool currentUserMayEdit() const override;
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;
    // Binds the editor to a connection (or none, which disables it) and shows its values.
    void setPollService(IPollService *service);
    IPollService *pollService() const { return m_service.data(); }
    // Deletes the bound connection after the question; refused while devices use it.
    void deleteConnection();
    // The statistics window, null until "Обзор" made it.
    GsmStatistic *statisticWindow() const;
    // Valid modem serial number: 11 characters of "0123456789ABCDEF".
    static bool isValidSerialNumber(const QString &text);

public slots:
    void updateStatisticGsm();
    void newGsmSnSelected(const QString &serialNumber);
    void applyUserRights();

private slots:
    void on_okButton_clicked();
    void on_delConnection_clicked();
    void on_btnGsmStatistic_clicked();
    void unbind();

private:
    void fillComPorts();
    void fill();
    // The address and parameter as the shown kind page has them.
    QString shownAddress() const;
    QString shownParameter() const;
    // Refuses a typed address this kind cannot take, with a box; true when it may be written.
    bool checkAddress(const QString &kind, QString &address);
    void refuse(const QString &text);

    std::unique_ptr<Ui::ConnectionSetupWidget> ui;
    QPointer<IPollService> m_service;
    QPointer<GsmStatistic> statistic;
    QStringList listedPorts;
    // What the editors were filled with: Apply writes only what differs.
    FilledBoxes filledBoxes;
    QString filledName;
    QString filledAddress;
    QString filledParameter;
    QString filledComment;
    bool filledActive = false;
    bool filledTrace = false;
    VeltoEvent filledEvent;
};
