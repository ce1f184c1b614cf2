#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class IPollService;

// The background colour of a block line that shows a connection state: "lightgray" when
// switched off (connected or not), "lightgreen" when on and connected, a light red when on
// and not connected.
QString connectionStateColor(bool active, bool connected);
// The style sheet that paints a label's background in that colour.
QString connectionStateStyleSheet(bool active, bool connected);
// Gives the widget the style sheet unless it has it already: Qt polishes the widget and its
// children anew on every setStyleSheet, even of the same text, and a device's block follows
// every changed() of its device (a thousand at once after a list's order is stored).
void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet);

// The line of a device block that names the connection the device is polled through, on the
// colour of the connection's state; "---" without a connection. It follows the connection's
// changed().
class ModbusConnectionItem : public QLabel
{
    Q_OBJECT
public:
    explicit ModbusConnectionItem(QWidget *parent = nullptr);

    // Follows the connection (or none). Binding the one already shown only refreshes the
    // text and colour, without a second signal connection.
    void setConnection(IPollService *connection);
    IPollService *connection() const { return m_connection.data(); }

public slots:
    void connectionUpdated();

private:
    QPointer<IPollService> m_connection;
};
