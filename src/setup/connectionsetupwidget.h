#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>

#include <memory>

namespace Ui {
class ConnectionSetupWidget;
}

class IPollService;

// The editor page of a connection: its name, kind, address and parameter of the link, the
// active flag, the answer time-out, the repeat count and the trace switch. The editors are
// enabled only for a user who may edit devices, and only such a user's save writes.
class ConnectionSetupWidget : public IBaseDialog
{
    Q_OBJECT
public:
    explicit ConnectionSetupWidget(QWidget *parent = nullptr);
    ~ConnectionSetupWidget() override;

    // The one editor of the program, made on first request without a parent.
    static ConnectionSetupWidget *instance();

    void save() override;
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;
    // Binds the page to a connection (or none) and shows its values.
    void setPollService(IPollService *service);
    IPollService *pollService() const { return m_service.data(); }

public slots:
    void refresh();
    void updateEditEnabled();

private slots:
    void on_saveButton_clicked();
    void serviceDeleted();

private:
    std::unique_ptr<Ui::ConnectionSetupWidget> ui;
    QPointer<IPollService> m_service;
};
