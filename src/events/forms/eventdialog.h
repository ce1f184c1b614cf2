#pragma once

#include "events/veltoevent.h"

#include <QGroupBox>
#include <QString>

namespace Ui {
class EventDialog;
}

// The editor of one event's setup, embedded by the object forms once per event they show.
// The owner fills it with setEvent, applies single changes from its signals and reads the
// whole setup back with getEvent; the editor itself never writes an event.
class EventDialog : public QGroupBox
{
    Q_OBJECT
public:
    explicit EventDialog(QWidget *parent = nullptr);
    ~EventDialog() override;

    void setEvent(const VeltoEvent &event, const QString &caption);
    // A new event from the inputs: state 0, no comment.
    VeltoEvent getEvent() const;
    QString getEventName() const { return name; }

    void setEditable(bool editable);

    void setTypeStyleSheet(const QString &styleSheet);
    void setAutoAckStyleSheet(const QString &styleSheet);
    void setMessageAlarmStyleSheet(const QString &styleSheet);
    void setDeactivateEnabledStyleSheet(const QString &styleSheet);
    void setDeactivateMessageStyleSheet(const QString &styleSheet);

    bool hasDefaultEntry() const { return defaultEntry; }
    bool isEditInProgress() const { return editInProgress; }

    // Combo index and event type, with and without the leading default entry; an index
    // without an item gives type 0, a type without an item gives -1.
    static int typeFromIndex(int index, bool withDefaultEntry);
    static int indexFromType(int type, bool withDefaultEntry);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void signalCmbTypeActivated(const QString &name, int index);
    void signalChkAutoAckActivated(const QString &name, bool checked);
    void signalMessageEdit(const QString &name, const QString &text);
    void signalChkDeactivatedEnable(const QString &name, bool checked);
    void signalDeactivateMessageEdit(const QString &name, const QString &text);
    void signalEventLogIsEditProgress();

public slots:
    void on_cmbType_activated(const QString &text);
    void on_autoAck_clicked();
    void on_edtMessageAlarm_editingFinished();
    void on_deactivateEnabled_clicked();
    void on_deactivateMessage_editingFinished();
    void endEditDialog();

private:
    Ui::EventDialog *ui;
    bool defaultEntry = false;
    bool editInProgress = false;
    QString name;
    // The type that setEvent was given when the list has no item for it (a type-1 event
    // whose default has a fixed type): kept until the user picks an item.
    int typeWithoutItem = -1;
};
