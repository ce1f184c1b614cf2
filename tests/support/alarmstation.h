#pragma once

// What the tests of alarms at a running workstation share: an instrument that raises alarms as
// soon as the program reads it, on a line of its own, and the program's pop-up of messages.

#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <memory>

// Address 1 on the simulator's line: its temperature, -12.34, lies below the device's own
// minimum 0, so its channel raises an alarm and a warning.
inline std::shared_ptr<VeltoInstrument> addAlarmingInstrument(ModbusSimulator &simulator,
                                                              quint16 serial)
{
    auto instrument = std::make_shared<VeltoInstrument>(1);
    instrument->setSerial(0, {0, 0, 0, serial});
    instrument->setDeviceRanges(0, 0, 5000, 0, 10000);
    instrument->setValues(0, -1234, 4000, 0x0101);
    simulator.addDevice(1, instrument);
    return instrument;
}

// The line's connection and the polled device "Склад" at address 1, stored.
inline bool storeAlarmingLine(const TestDatabase &db, const ModbusSimulator &simulator,
                              int connectionId, int deviceId)
{
    return storeObjects(db,
                        {storedConnection(connectionId, simulator),
                         {deviceId,
                          VeltoDevice::staticTypeName(),
                          {{"device.name", "Склад"},
                           {"device.state", "1"},
                           {"device.address", "1"},
                           {"device.pollServiceID", QString::number(connectionId)}}}});
}

// The pop-up of messages while it is shown: the program's visible window of that very title
// (a search by title alone also answers with the main window); empty otherwise.
inline QString popupOf(const VirtualDisplay &display, qint64 pid)
{
    for (const QString &window : display.windows(pid))
        if (display.xdotool({QStringLiteral("getwindowname"), window})
            == QStringLiteral("Сообщения"))
            return window;
    return QString();
}
