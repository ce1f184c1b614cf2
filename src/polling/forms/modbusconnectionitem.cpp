/*
 * Shows a connection's caption on the colour of its state and supplies the same colours to other
 * block lines. setConnection moves the changed() subscription to the new connection, and
 * connectionUpdated redraws from whatever is bound, both on binding and on each signal.
 */
#include "polling/forms/modbusconnectionitem.h"

#include "polling/ipollservice.h"

QString connectionStateColor(bool active, bool connected)
{
    if (!active)
        return QStringLiteral("lightgray");
    return connected ? QStringLiteral("lightgreen") : QStringLiteral("rgb(250,173,173)");
}

QString connectionStateStyleSheet(bool active, bool connected)
{
    // For active and not connected the result is "QLabel { background-color : rgb(250,173,173);
    // }".
    return QStringLiteral("QLabel { background-color : %1; }")
        .arg(connectionStateColor(active, connected));
}

void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

ModbusConnectionItem::ModbusConnectionItem(QWidget *parent) : QLabel(parent) { }

void ModbusConnectionItem::setConnection(IPollService *connection)
{
    if (connection == m_connection) {
        connectionUpdated();
        return;
    }
    // Without this the previous connection's changed() would go on triggering redraws here. The
    // guarded pointer is null if that connection was already destroyed.
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (connection)
        connect(connection, &IDBParamContainer::changed, this,
                &ModbusConnectionItem::connectionUpdated, Qt::UniqueConnection);
    connectionUpdated();
}

void ModbusConnectionItem::connectionUpdated()
{
    if (!m_connection) {
        setText(QStringLiteral("---"));
        setStyleSheetIfChanged(this, connectionStateStyleSheet(false, false));
        return;
    }
    const bool active = m_connection->isActive();
    setText(active ? m_connection->getCaption()
                   : m_connection->getCaption() + QStringLiteral(" (отключено)"));
    setStyleSheetIfChanged(this, connectionStateStyleSheet(active, m_connection->isConnected()));
}
