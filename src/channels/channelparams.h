#pragma once

#include "model/paramkeys.h"

// The parameters of every channel, written once: X(Member, Storage).
//
// Member is the name of the member of IChannel and the key's class Params::channel_<Member>
// (model/paramkeys.h holds the key's value type, key text, caption and default). The order
// of the rows is the order of everything the list produces: the keys' registration with the
// registry (static initialisation), the members of IChannel, the container's parameter list
// and so the "params" list of the message map, the option rows and the export records.
// Stored data and export files depend on it: add new rows at the end only.
//
// Storage is Stored (an option row in the database) or Runtime (broadcast and part of the
// message map, but no option row). A parameter of value type VeltoEvent also joins the
// container's event map under its key.
//
// ichannel.h declares the members from it, ichannel.cpp registers the keys and builds the
// parameter list from it.
// clang-format off
#define VELTO_CHANNEL_PARAMS(X) \
    X(name, Stored) \
    X(sensorID, Stored) \
    X(sensorIDStr, Stored) \
    X(sensorIDStrReal, Stored) \
    X(state, Stored) \
    X(deviceIDAndIndex, Stored) \
    X(releIndex, Stored) \
    X(releActivity, Stored) \
    X(rangeMessage, Stored) \
    X(progMessage, Stored) \
    X(lostMessage, Stored) \
    X(findMessage, Stored) \
    X(batteryMessage, Stored) \
    X(rangeMessageActive, Stored) \
    X(progMessageActive, Stored) \
    X(lostEventType, Stored) \
    X(batteryMessageActive, Stored) \
    X(dateEndValidateEventActive, Stored) \
    X(dateEndValidateEventMessage, Stored) \
    X(minSavePeriod, Stored) \
    X(maxSavePeriod, Stored) \
    X(lostTime, Stored) \
    X(fixedButton, Stored) \
    X(discreteActiveMessage, Stored) \
    X(discreteActiveMessageType, Stored) \
    X(discretePassiveMessage, Stored) \
    X(discretePassiveMessageType, Stored) \
    X(discreteFixedMessage, Stored) \
    X(discreteFixedMessageType, Stored) \
    X(curState, Runtime) \
    X(deviceMinEvent, Stored) \
    X(deviceMaxEvent, Stored) \
    X(progMinEvent, Stored) \
    X(progMaxEvent, Stored) \
    X(lostEvent, Stored) \
    X(intervalMeasure, Stored) \
    X(intervalRf, Stored) \
    X(rfRssi, Runtime) \
    X(rfBatteryValue, Runtime) \
    X(minBatteryValueEvent, Stored) \
    X(minBatteryValueEventOn, Stored) \
    X(lowPowerEvent, Stored) \
    X(nodeSerialNumberString, Stored) \
    X(rfPower, Stored) \
    X(rfSettingsNodeIntervalChanged, Stored) \
    X(rfSettingsNodeIntervalMeasureChanged, Stored) \
    X(rfSettingsNodeRangeChanged, Stored) \
    X(rfSettingsNodeRelayModeChanged, Stored) \
    X(rfLastAnswerTime, Runtime) \
    X(rfLogCountRecordToTransmit, Stored) \
    X(colorAlarmBkg, Stored) \
    X(colorWarningBkg, Stored) \
    X(colorNormalBkg, Stored) \
    X(colorOffBkg, Stored) \
    X(colorDisconnectBkg, Stored) \
    X(colorAlarmFnt, Stored) \
    X(colorWarningFnt, Stored) \
    X(colorNormalFnt, Stored) \
    X(colorOffFnt, Stored) \
    X(colorDisconnectFnt, Stored) \
    X(InverseSensorID, Stored) \
    X(logNodeLastRecordNumInDb, Runtime) \
    X(logNodeLastRecordNumInNode, Runtime) \
    X(logNodeStartID, Runtime) \
    X(logPercentLoaded, Runtime) \
    X(iIsVirtual, Stored) \
    X(idVirtualChannelConnected, Stored) \
    X(idVirtualDepT, Stored) \
    X(idVirtualDepH, Stored) \
    X(dateEndValidate, Stored) \
    X(dateEndValidateEnabled, Stored) \
    X(dateEndValidateEvent, Stored) \
    X(julDateCheckValidate, Runtime) \
    X(HWoutSyncToAlarm, Stored) \
    X(HWoutAlarmDelay, Stored) \
    X(SWoutAlarmDelay, Stored) \
    X(AlarmTimerProcent, Runtime) \
    X(ChannelComment, Stored)
// clang-format on

// The Storage column as a value: whether the parameter has an option row.
namespace ChannelParamStorage {
constexpr bool Stored = true;
constexpr bool Runtime = false;
} // namespace ChannelParamStorage
