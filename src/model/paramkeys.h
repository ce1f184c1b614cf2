/*
 * Turns one list of parameter keys into compile-time classes and, with paramkeys.cpp, into
 * registrations and a table that can be walked at run time. The list is expanded four times: here
 * into one class alias per row and one declaration of its default, there into the bodies of those
 * defaults and the rows of the table. The aliases must come first, because the default of a key is
 * looked up by its class. The static registration and paramKeyCatalogue both walk that table, so a
 * row added to the list reaches all of these places without further edits.
 */
#pragma once

#include "model/dbparamwithname.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Every parameter key of the system: X(Name, value type, secret, key, caption, default).
// Name is the class of the key in namespace Params (the key with "_" for "."); an owning
// class declares `Params::device_readTime readTime;` (constructed with the default) and
// hands it to its container with addParam. Keys are registered, with these defaults,
// during static initialisation (paramkeys.cpp).
// clang-format off
#define VELTO_PARAM_KEYS(X) \
    /* appsetup */ \
    X(appsetup_myname, QString, false, "appsetup.myname", "Имя", QStringLiteral("Имя настроек")) \
    X(appsetup_appExportReportPath, QString, false, "appsetup.appExportReportPath", "Путь экспорта журналов", QString()) \
    X(appsetup_animatedColorAlarmDelay, bool, false, "appsetup.animatedColorAlarmDelay", "Раскрашивать показания датчиков при задержке", true) \
    X(appsetup_enabledOPCserver, bool, false, "appsetup.enabledOPCserver", "OPC сервер включен", false) \
    X(appsetup_appEnableLightMenu, bool, false, "appsetup.appEnableLightMenu", "Разблокировка меню таймера освещения", false) \
    X(appsetup_appEnableExportReportEvents, bool, false, "appsetup.appEnableExportReportEvents", "Экспорт журнала событий", false) \
    X(appsetup_appEnableExportReportMessage, bool, false, "appsetup.appEnableExportReportMessage", "Экспорт журнала сообщений", false) \
    X(appsetup_appExportReportLogPDF, bool, false, "appsetup.appExportReportLogPDF", "отчет PDF", true) \
    X(appsetup_appExportReportLogCSV, bool, false, "appsetup.appExportReportLogCSV", "отчет CSV", false) \
    X(appsetup_appExportReportLogHTML, bool, false, "appsetup.appExportReportLogHTML", "отчет HTML", false) \
    X(appsetup_dewPointIsEnable, int, false, "appsetup.dewPointIsEnable", "виртуальные каналы", 0) \
    X(appsetup_dayToWarningValidateSensor, int, false, "appsetup.dayToWarningValidateSensor", "Предупреждать об окончании поверки за Х дней", 60) \
    X(appsetup_appExportReportEach, int, false, "appsetup.appExportReportEach", "интервал экспорта журналов час.", 24) \
    X(appsetup_appExportReportNextTime, unsigned int, false, "appsetup.appExportReportNextTime", "Следующий экспорт журналов будет", 0u) \
    X(appsetup_appExportReportLastTime, unsigned int, false, "appsetup.appExportReportLastTime", "Последний раз экспорт журналов был", 0u) \
    /* user */ \
    X(user_name, QString, false, "user.name", "Имя пользователя", QString()) \
    X(user_pass, QString, true, "user.pass", "Пароль", QString()) \
    X(user_salt, QString, true, "user.salt", "Salt", QString()) \
    X(user_viewRole, QString, false, "user.viewRole", "Просмотр значений", QStringLiteral("accept")) \
    X(user_editGraphRole, QString, false, "user.editGraphRole", "Редактирование графиков", QStringLiteral("deny")) \
    X(user_editReportRole, QString, false, "user.editReportRole", "Создание отчетов", QStringLiteral("deny")) \
    X(user_editDeviceRole, QString, false, "user.editDeviceRole", "Редактирование устройств", QStringLiteral("deny")) \
    X(user_editUserRole, QString, false, "user.editUserRole", "Редактирование пользователей", QStringLiteral("deny")) \
    X(user_editSchemeRole, QString, false, "user.editSchemeRole", "Редактирование схем", QStringLiteral("deny")) \
    X(user_editScheduleRole, QString, false, "user.editScheduleRole", "Редактирование расписаний освещения", QStringLiteral("deny")) \
    X(user_editDayModifyRole, QString, false, "user.editDayModifyRole", "Смена текущего дня в модулях освещения", QStringLiteral("deny")) \
    X(user_editConnectionRole, QString, false, "user.editConnectionRole", "Редактирование подключений", QStringLiteral("deny")) \
    X(user_editSystemRole, QString, false, "user.editSystemRole", "Редактирование свойств системы", QStringLiteral("deny")) \
    X(user_clrFixedDiscreteRole, QString, false, "user.clrFixedDiscreteRole", "Сброс фиксированного дискретного входа", QStringLiteral("deny")) \
    X(user_confirmEventRole, QString, false, "user.confirmEventRole", "Подтверждение события", QStringLiteral("deny")) \
    X(user_editInformerRole, QString, false, "user.editInformerRole", "Редактирование системы оповещения", QStringLiteral("deny")) \
    X(user_editCanCloseProgRole, QString, false, "user.editCanCloseProgRole", "Закрытие программы", QStringLiteral("deny")) \
    X(user_editCanViewSetupTab, QString, false, "user.editCanViewSetupTab", "Вкладка настроек", QStringLiteral("deny")) \
    X(user_autoExitMinutes, int, false, "user.autoExitMinutes", "Автоматический выход через, минут", 3) \
    X(user_userLock, int, false, "user.userLock", "блокировка пользователя", 0) \
    X(user_iOrder, int, false, "user.iOrder", "пномер", -1) \
    /* pollServer */ \
    X(pollServer_hostAddress, QString, false, "pollServer.hostAddress", "Адрес хоста", QString()) \
    X(pollServer_serverID, QString, false, "pollServer.serverID", "Идентификатор", QString()) \
    X(pollServer_caption, QString, false, "pollServer.caption", "Имя сервера", QString()) \
    X(pollServer_active, bool, false, "pollServer.active", "Активность", false) \
    X(pollServer_activePortMonitor, bool, false, "pollServer.activePortMonitor", "Активность ПортМониторинг", false) \
    X(pollServer_port, int, false, "pollServer.port", "Порт", 47802) \
    X(pollServer_portMonitor, int, false, "pollServer.portMonitor", "ПортМониторинг", 47900) \
    /* poll */ \
    X(poll_lostEvent, VeltoEvent, false, "poll.lostEvent", "Событие потери связи", VeltoEvent(QStringLiteral("EM|Потеря связи|E|Восстановление связи"))) \
    X(poll_addressConnection, QString, false, "poll.addressConnection", "Адрес подключения", QString()) \
    X(poll_paramConnection, QString, false, "poll.paramConnection", "Параметр подключения", QString()) \
    X(poll_nameConnection, QString, false, "poll.nameConnection", "Название соединения", QStringLiteral("Новое соединение")) \
    X(poll_lostEventType, QString, false, "poll.lostEventType", "Тип события потери связи", QStringLiteral("unknown")) \
    X(poll_commentLink, QString, false, "poll.commentLink", "Комметарий", QString()) \
    X(poll_active, bool, false, "poll.active", "Активность соединения", true) \
    X(poll_traceEnabled, bool, false, "poll.traceEnabled", "Сохранять журнал", false) \
    X(poll_reconnectTimeConnectionSec, int, false, "poll.reconnectTimeConnectionSec", "Время переподключения, сек", 10800) \
    X(poll_repeatePackCount, int, false, "poll.repeatePackCount", "Количество повторов пакета", 10) \
    X(poll_packTimeoutMs, int, false, "poll.packTimeoutMs", "Время ожидания ответа, мс", 500) \
    X(poll_state, int, false, "poll.state", "Состояние", 0) \
    X(poll_iOrder, int, false, "poll.iOrder", "пномер", -1) \
    /* device */ \
    X(device_lostEvent, VeltoEvent, false, "device.lostEvent", "Событие потери связи", VeltoEvent(QStringLiteral("EM|Потеря устройства"))) \
    X(device_sensorIDConflictEvent, VeltoEvent, false, "device.sensorIDConflictEvent", "Событие конфликта датчиков", VeltoEvent(QStringLiteral("WM|Конфликт идентификаторов датчиков|D|"))) \
    X(device_name, QString, false, "device.name", "Имя устройства", QStringLiteral("Новое устройство")) \
    X(device_lostEventType, QString, false, "device.lostEventType", "Тип события потери устройства", QStringLiteral("error")) \
    X(device_lostMessage, QString, false, "device.lostMessage", "Сообщение потери устройства", QStringLiteral("Потеря устройства")) \
    X(device_showAkbLevel, bool, false, "device.showAkbLevel", "показ уровня заряда бат", true) \
    X(device_DevSetupsChanged, bool, false, "device.DevSetupsChanged", "Изменение настроек", false) \
    X(device_state, int, false, "device.state", "Состояниие", 0) \
    X(device_lostTime, int, false, "device.lostTime", "Время потери устройства, сек", 300) \
    X(device_pollServiceID, int, false, "device.pollServiceID", "Идентификатор подключения", 0) \
    X(device_address, int, false, "device.address", "Адрес устройства", 0) \
    X(device_lostRequestPeriod, int, false, "device.lostRequestPeriod", "Период опроса при потере связи, сек", 10) \
    X(device_repeatePackCount, int, false, "device.repeatePackCount", "Количество повторов", 5) \
    X(device_readTime, int, false, "device.readTime", "Время между запросами, мсек", 500) \
    X(device_updateSetupDelay, int, false, "device.updateSetupDelay", "Задержка обновления настроек, сек", 60) \
    X(device_fullRescanTime, int, false, "device.fullRescanTime", "Время полного обновления, сек", 600) \
    X(device_iOrder, int, false, "device.iOrder", "пномер", -1) \
    X(device_fwWersion, unsigned int, false, "device.fwWersion", "Версия микропрограммы", 0u) \
    /* deviceRf */ \
    X(deviceRf_sensorIDConflictEvent, VeltoEvent, false, "deviceRf.sensorIDConflictEvent", "Событие конфликта датчиков", VeltoEvent(QStringLiteral("WM|Конфликт идентификаторов датчиков|D|"))) \
    X(deviceRf_DevSetupsChanged, bool, false, "deviceRf.DevSetupsChanged", "Изменение настроек", false) \
    X(deviceRf_readTime, int, false, "deviceRf.readTime", "Время между запросами, мсек", 1000) \
    X(deviceRf_updateSetupDelay, int, false, "deviceRf.updateSetupDelay", "Задержка обновления настроек, сек", 600) \
    X(deviceRf_fullRescanTime, int, false, "deviceRf.fullRescanTime", "Время полного обновления, сек", 600) \
    X(deviceRf_firmwareId, int, false, "deviceRf.firmwareId", "Версия прошивки", -1) \
    X(deviceRf_protocolId, int, false, "deviceRf.protocolId", "Версия протокола обмена", -1) \
    X(deviceRf_rfChannelFromId, int, false, "deviceRf.rfChannelFromId", "Начальный номер радиоканала", -1) \
    X(deviceRf_rfChannelToId, int, false, "deviceRf.rfChannelToId", "Конечный номер радиоканала", -1) \
    X(deviceRf_rfSpeed, int, false, "deviceRf.rfSpeed", "Скорость радиоканала", -1) \
    X(deviceRf_DevSignature, int, false, "deviceRf.DevSignature", "Сигнатура", 18258) \
    X(deviceRf_iOrder, int, false, "deviceRf.iOrder", "пномер", -1) \
    /* lightDevice */ \
    X(lightDevice_bigTimeDeltaEvent, VeltoEvent, false, "lightDevice.bigTimeDeltaEvent", "Событие большой разницы времени", VeltoEvent(QStringLiteral("EM|Большая разница времени (Компьютер: %{CompDT}%, Устройство: %{DeviceDT}%)|D|Показание времени в норме"))) \
    X(lightDevice_wrongSetupEvent, VeltoEvent, false, "lightDevice.wrongSetupEvent", "Событие ошибки настроек", VeltoEvent(QStringLiteral("EM|Настройки не соответствуют|D|Настройки в норме"))) \
    X(lightDevice_startEvent, VeltoEvent, false, "lightDevice.startEvent", "Событие начала программы", VeltoEvent(QStringLiteral("IM|Запуск программы|D|"))) \
    X(lightDevice_wrongScheduleEvent, VeltoEvent, false, "lightDevice.wrongScheduleEvent", "Событие ошибки графика", VeltoEvent(QStringLiteral("DM|График освещения не соответствует|D|График освещения в норме"))) \
    X(lightDevice_writeCompleteEvent, VeltoEvent, false, "lightDevice.writeCompleteEvent", "Событие успешной записи", VeltoEvent(QStringLiteral("DM|График освещения записан|D|"))) \
    X(lightDevice_writeErrorEvent, VeltoEvent, false, "lightDevice.writeErrorEvent", "Событие ошибки записи", VeltoEvent(QStringLiteral("EM|Ошибка записи графика освещения|D|График освещения записан"))) \
    X(lightDevice_setupEventType, QString, false, "lightDevice.setupEventType", "Тип события ошибки настроек", QStringLiteral("info")) \
    X(lightDevice_setupMessage, QString, false, "lightDevice.setupMessage", "Сообщение ошибки настроек", QStringLiteral("Ошибка настроек или времени")) \
    X(lightDevice_startEventType, QString, false, "lightDevice.startEventType", "Тип события запуска программы", QStringLiteral("warning")) \
    X(lightDevice_startMessage, QString, false, "lightDevice.startMessage", "Сообщение запуска программы", QStringLiteral("Программа запущена")) \
    X(lightDevice_scheduleEventType, QString, false, "lightDevice.scheduleEventType", "Тип события ошибки графика освещения", QStringLiteral("error")) \
    X(lightDevice_scheduleMessage, QString, false, "lightDevice.scheduleMessage", "Сообщение ошибки графика освещения", QStringLiteral("График освещения не соответствует")) \
    X(lightDevice_readTime, int, false, "lightDevice.readTime", "Время между запросами, мсек", 5000) \
    X(lightDevice_maxLightPower, int, false, "lightDevice.maxLightPower", "Мощность ламп, 0.01 Люмен", -1) \
    X(lightDevice_releOnLightPower, int, false, "lightDevice.releOnLightPower", "Выходная мощность, при которой замыкается реле, 0.01 Люмен", -1) \
    X(lightDevice_scheduleID, int, false, "lightDevice.scheduleID", "Идентификатор расписания", 0) \
    X(lightDevice_maxDeltaDT, int, false, "lightDevice.maxDeltaDT", "Максимальное отклонение времени, сек", 120) \
    X(lightDevice_autoSyncDTPeriod, int, false, "lightDevice.autoSyncDTPeriod", "Период автоматической синхронизации времени, мин", 60) \
    X(lightDevice_communicateFlags, int, false, "lightDevice.communicateFlags", "Флаги общения с устройством", 0) \
    X(lightDevice_currentDeltaDT, int, false, "lightDevice.currentDeltaDT", "Разница времени с сервером", 0) \
    X(lightDevice_currentMaxLightPowerSetup, int, false, "lightDevice.currentMaxLightPowerSetup", "Текущая настройка мощности", 0) \
    X(lightDevice_currentReleOnLightPowerSetup, int, false, "lightDevice.currentReleOnLightPowerSetup", "Текущая настройка включения реле", 0) \
    X(lightDevice_iOrder, int, false, "lightDevice.iOrder", "пномер", -1) \
    X(lightDevice_startTime, unsigned int, false, "lightDevice.startTime", "Время запуска программы (секунды с начала 2000г.)", 0u) \
    X(lightDevice_writeStartDT, unsigned int, false, "lightDevice.writeStartDT", "Запуск программы", 0u) \
    X(lightDevice_currentDT, unsigned int, false, "lightDevice.currentDT", "Текущее время устройства (секунды с начала 2000г.)", 0u) \
    X(lightDevice_softVersion, unsigned int, false, "lightDevice.softVersion", "Версия прошивки", 0u) \
    X(lightDevice_deviceStatusFlags, unsigned int, false, "lightDevice.deviceStatusFlags", "Флаги состояния платы", 0u) \
    /* lightSchedule */ \
    X(lightSchedule_caption, QString, false, "lightSchedule.caption", "Название", QString()) \
    /* lightDaySchedule */ \
    X(lightDaySchedule_caption, QString, false, "lightDaySchedule.caption", "Название", QString()) \
    /* channel */ \
    X(channel_deviceMinEvent, VeltoEvent, false, "channel.deviceMinEvent", "Событие минимального порога на устройстве", VeltoEvent(QStringLiteral("EM|Минимальный порог на устройстве(%{Value}% < %{MinValue}%)|D|Вернулся в норму минимальный порог на устройстве"))) \
    X(channel_deviceMaxEvent, VeltoEvent, false, "channel.deviceMaxEvent", "Событие максимального порога на устройстве", VeltoEvent(QStringLiteral("EM|Максимальный порог на устройстве(%{Value}% > %{MaxValue}%)|D|Вернулся в норму максимальный порог на устройстве"))) \
    X(channel_progMinEvent, VeltoEvent, false, "channel.progMinEvent", "Событие минимального порога на компьютере", VeltoEvent(QStringLiteral("WM|Минимальный порог на компьютере(%{Value}% < %{MinValue}%)|D|Вернулся в норму минимальный порог на компьютере"))) \
    X(channel_progMaxEvent, VeltoEvent, false, "channel.progMaxEvent", "Событие максимального порога на компьютере", VeltoEvent(QStringLiteral("WM|Максимальный порог на компьютере(%{Value}% > %{MaxValue}%)|D|Вернулся в норму максимальный порог на компьютере"))) \
    X(channel_lostEvent, VeltoEvent, false, "channel.lostEvent", "Событие потери датчика", VeltoEvent(QStringLiteral("EW|Потеря датчика|D|Датчик найден"))) \
    X(channel_lowPowerEvent, VeltoEvent, false, "channel.lowPowerEvent", "Событие низкого напряжения батареи", VeltoEvent(QStringLiteral("IM|Требуется замена батареи|DA|Напряжение батареи в норме"))) \
    X(channel_dateEndValidateEvent, VeltoEvent, false, "channel.dateEndValidateEvent", "Событие скорой поверки датчика", VeltoEvent(QStringLiteral("WM|Скоро поверка датчика. Осталось %{Value}% дней|D|"))) \
    X(channel_name, QString, false, "channel.name", "Имя канала", QStringLiteral("Канал...")) \
    X(channel_sensorIDStr, QString, false, "channel.sensorIDStr", "Текст серийный номер датчика", QString()) \
    X(channel_sensorIDStrReal, QString, false, "channel.sensorIDStrReal", "Текст реальный серийный номер датчика", QString()) \
    X(channel_releActivity, QString, false, "channel.releActivity", "Активность реле", QStringLiteral("releOff")) \
    X(channel_rangeMessage, QString, false, "channel.rangeMessage", "Сообщение рабочего порога", QStringLiteral("Порог")) \
    X(channel_progMessage, QString, false, "channel.progMessage", "Сообщение программы", QStringLiteral("Предупреждение")) \
    X(channel_lostMessage, QString, false, "channel.lostMessage", "Сообщение потери", QStringLiteral("Потеря")) \
    X(channel_findMessage, QString, false, "channel.findMessage", "Сообщение появления датчика", QStringLiteral("Связь установлена")) \
    X(channel_batteryMessage, QString, false, "channel.batteryMessage", "Сообщение нормализации батареи", QStringLiteral("Батарея в норме")) \
    X(channel_rangeMessageActive, QString, false, "channel.rangeMessageActive", "Рабочий порог активен", QStringLiteral("error")) \
    X(channel_progMessageActive, QString, false, "channel.progMessageActive", "Cообщение программы активно", QStringLiteral("info")) \
    X(channel_lostEventType, QString, false, "channel.lostEventType", "Тип события потери канала", QStringLiteral("error")) \
    X(channel_batteryMessageActive, QString, false, "channel.batteryMessageActive", "Сообщение неисправной батареи", QStringLiteral("Следует заменить батарею")) \
    X(channel_dateEndValidateEventActive, QString, false, "channel.dateEndValidateEventActive", "Сообщение скорой поверки", QStringLiteral("Скоро поверка датчика")) \
    X(channel_dateEndValidateEventMessage, QString, false, "channel.dateEndValidateEventMessage", "Сообщение о поверке", QStringLiteral("Поверка датчика не скоро")) \
    X(channel_discreteActiveMessage, QString, false, "channel.discreteActiveMessage", "Сообщение дискретный активен", QStringLiteral("Активен")) \
    X(channel_discreteActiveMessageType, QString, false, "channel.discreteActiveMessageType", "Состояние дискретный активен", QStringLiteral("error")) \
    X(channel_discretePassiveMessage, QString, false, "channel.discretePassiveMessage", "Сообщение дискретный пассивен", QStringLiteral("Пассивен")) \
    X(channel_discretePassiveMessageType, QString, false, "channel.discretePassiveMessageType", "Состояние дискретный пассивен", QStringLiteral("none")) \
    X(channel_discreteFixedMessage, QString, false, "channel.discreteFixedMessage", "Сообщение дискретный фиксирован", QStringLiteral("Фиксация")) \
    X(channel_discreteFixedMessageType, QString, false, "channel.discreteFixedMessageType", "Состояние дискретный фиксирован", QStringLiteral("error")) \
    X(channel_nodeSerialNumberString, QString, false, "channel.nodeSerialNumberString", "Серийный номер радиоадаптера", QString()) \
    X(channel_dateEndValidate, QString, false, "channel.dateEndValidate", "Дата окончания поверки", QString()) \
    X(channel_ChannelComment, QString, false, "channel.ChannelComment", "Комментарий к каналу", QString()) \
    X(channel_minBatteryValueEventOn, bool, false, "channel.minBatteryValueEventOn", "Событие замены батареи вкл.", true) \
    X(channel_rfSettingsNodeIntervalChanged, bool, false, "channel.rfSettingsNodeIntervalChanged", "Изменение настроек интервалов канала", false) \
    X(channel_rfSettingsNodeIntervalMeasureChanged, bool, false, "channel.rfSettingsNodeIntervalMeasureChanged", "Изменение настроек интервала измерений", false) \
    X(channel_rfSettingsNodeRangeChanged, bool, false, "channel.rfSettingsNodeRangeChanged", "Изменение настроек порогов канала", false) \
    X(channel_rfSettingsNodeRelayModeChanged, bool, false, "channel.rfSettingsNodeRelayModeChanged", "Изменение настроек реле канала", false) \
    X(channel_InverseSensorID, bool, false, "channel.InverseSensorID", "Инверсия серийного номера датчика", true) \
    X(channel_iIsVirtual, bool, false, "channel.iIsVirtual", "Метка виртуального канала", false) \
    X(channel_dateEndValidateEnabled, bool, false, "channel.dateEndValidateEnabled", "Предупреждать о поверке датчика", false) \
    X(channel_HWoutSyncToAlarm, bool, false, "channel.HWoutSyncToAlarm", "синхронизировать аварии с выходом прибора", false) \
    X(channel_state, int, false, "channel.state", "Состояние канала", 1) \
    X(channel_deviceIDAndIndex, int, false, "channel.deviceIDAndIndex", "Идентификатор устройства датчика и индекс канала", 0) \
    X(channel_releIndex, int, false, "channel.releIndex", "Номер активного реле", 0) \
    X(channel_minSavePeriod, int, false, "channel.minSavePeriod", "Минимальный период сохранения, сек", 60) \
    X(channel_maxSavePeriod, int, false, "channel.maxSavePeriod", "Максимальный период сохранения, сек", 300) \
    X(channel_lostTime, int, false, "channel.lostTime", "Время потери, сек", 300) \
    X(channel_fixedButton, int, false, "channel.fixedButton", "Кнопка с фиксацией", 0) \
    X(channel_curState, int, false, "channel.curState", "Текущее состояние", -32768) \
    X(channel_intervalMeasure, int, false, "channel.intervalMeasure", "Интервал измерений, сек.", -32768) \
    X(channel_intervalRf, int, false, "channel.intervalRf", "Интервал выхода в эфир, сек.", -32768) \
    X(channel_rfRssi, int, false, "channel.rfRssi", "Уровень принятого сигнала", -32768) \
    X(channel_rfBatteryValue, int, false, "channel.rfBatteryValue", "Напряжение батареи", -32768) \
    X(channel_minBatteryValueEvent, int, false, "channel.minBatteryValueEvent", "Минимальное напряжение батареи, В", 300) \
    X(channel_rfPower, int, false, "channel.rfPower", "Мощность передатчика, dBm", -32768) \
    X(channel_rfLastAnswerTime, int, false, "channel.rfLastAnswerTime", "Время с последней связи, сек", -32768) \
    X(channel_rfLogCountRecordToTransmit, int, false, "channel.rfLogCountRecordToTransmit", "Кол-во данных за сеанс", 252) \
    X(channel_logNodeLastRecordNumInDb, int, false, "channel.logNodeLastRecordNumInDb", "Количество записей в журнале канала", 0) \
    X(channel_logNodeLastRecordNumInNode, int, false, "channel.logNodeLastRecordNumInNode", "Количество записей в журнале узла", 0) \
    X(channel_logNodeStartID, int, false, "channel.logNodeStartID", "Стартовая запись в журнале узла", 0) \
    X(channel_logPercentLoaded, int, false, "channel.logPercentLoaded", "Процент загрузки журнала в базу данных", 0) \
    X(channel_idVirtualChannelConnected, int, false, "channel.idVirtualChannelConnected", "Номер подключенного виртуального канала", 0) \
    X(channel_idVirtualDepT, int, false, "channel.idVirtualDepT", "Номер канала1 для расчета", 0) \
    X(channel_idVirtualDepH, int, false, "channel.idVirtualDepH", "Номер канала2 для расчета", 0) \
    X(channel_julDateCheckValidate, int, false, "channel.julDateCheckValidate", "Дата последней проверки поверки", 0) \
    X(channel_HWoutAlarmDelay, int, false, "channel.HWoutAlarmDelay", "Задержка при срабатывании аварии (сек)", 0) \
    X(channel_SWoutAlarmDelay, int, false, "channel.SWoutAlarmDelay", "Задержка при срабатывании программной аварии (сек)", 0) \
    X(channel_AlarmTimerProcent, int, false, "channel.AlarmTimerProcent", "Положение таймера аварии", 0) \
    X(channel_colorAlarmBkg, unsigned int, false, "channel.colorAlarmBkg", "Цвет метки при аварии", 4294932600u) \
    X(channel_colorWarningBkg, unsigned int, false, "channel.colorWarningBkg", "Цвет метки при предупреждении", 4294941990u) \
    X(channel_colorNormalBkg, unsigned int, false, "channel.colorNormalBkg", "Цвет метки при норме", 4289453483u) \
    X(channel_colorOffBkg, unsigned int, false, "channel.colorOffBkg", "Цвет метки при выключенном", 4290493371u) \
    X(channel_colorDisconnectBkg, unsigned int, false, "channel.colorDisconnectBkg", "Цвет метки при отключении", 4292730271u) \
    X(channel_colorAlarmFnt, unsigned int, false, "channel.colorAlarmFnt", "Цвет шрифта метки при аварии", 4278190080u) \
    X(channel_colorWarningFnt, unsigned int, false, "channel.colorWarningFnt", "Цвет шрифта метки при предупреждении", 4278190080u) \
    X(channel_colorNormalFnt, unsigned int, false, "channel.colorNormalFnt", "Цвет шрифта метки при норме", 4278190080u) \
    X(channel_colorOffFnt, unsigned int, false, "channel.colorOffFnt", "Цвет шрифта метки при выключенном", 4278190080u) \
    X(channel_colorDisconnectFnt, unsigned int, false, "channel.colorDisconnectFnt", "Цвет шрифта метки при отключении", 4278190080u) \
    X(channel_sensorID, long long, false, "channel.sensorID", "Идентификатор датчика", 0LL) \
    /* discreteChannel */ \
    X(discreteChannel_activeEvent, VeltoEvent, false, "discreteChannel.activeEvent", "Событие АКТИВЕН", VeltoEvent(QStringLiteral("NM|Активен|D|Не активен"))) \
    X(discreteChannel_passiveEvent, VeltoEvent, false, "discreteChannel.passiveEvent", "Событие ПАСИВЕН", VeltoEvent(QStringLiteral("NM|Пасивен|D|Не пасивен"))) \
    X(discreteChannel_fixEvent, VeltoEvent, false, "discreteChannel.fixEvent", "Событие ФИКСИРОВАН", VeltoEvent(QStringLiteral("NM|Фиксирован|D|Снятие фиксации"))) \
    X(discreteChannel_iconLostID, int, false, "discreteChannel.iconLostID", "Иконка состояния ПОТЕРЯ", -1) \
    X(discreteChannel_iconOffID, int, false, "discreteChannel.iconOffID", "Иконка состояния ВЫКЛЮЧЕН", -1) \
    X(discreteChannel_iconOnID, int, false, "discreteChannel.iconOnID", "Иконка состояния ВКЛЮЧЕН", -1) \
    X(discreteChannel_iconFixedOffID, int, false, "discreteChannel.iconFixedOffID", "Иконка состояния ВЫКЛЮЧЕН+ФИКС", -1) \
    X(discreteChannel_iconFixedOnID, int, false, "discreteChannel.iconFixedOnID", "Иконка состояния ВКЛЮЧЕН+ФИКС", -1) \
    /* range */ \
    X(range_changeMinSetup, VeltoEvent, false, "range.changeMinSetup", "Событие несоответствия минимальной настройки", VeltoEvent(QStringLiteral("WM|Настройки минимального порога на устройстве не соответствуют (%{DeviceValue}%!=%{DBMinValue}%)"))) \
    X(range_changeMaxSetup, VeltoEvent, false, "range.changeMaxSetup", "Событие несоответствия максимальной настройки", VeltoEvent(QStringLiteral("WM|Настройки максимального порога на устройстве не соответствуют (%{DeviceValue}%!=%{DBMaxValue}%)"))) \
    X(range_changeMinSetupUnset, VeltoEvent, false, "range.changeMinSetupUnset", "Событие незаданной минимальной настройки", VeltoEvent(QStringLiteral("WM|Настройки минимального порога на устройстве не заданы"))) \
    X(range_changeMaxSetupUnset, VeltoEvent, false, "range.changeMaxSetupUnset", "Событие незаданной максимальной настройки", VeltoEvent(QStringLiteral("WM|Настройки максимального порога на устройстве не заданы"))) \
    X(range_changeRangeEventType, QString, false, "range.changeRangeEventType", "Тип события изменения уставок", QStringLiteral("unknown")) \
    X(range_flagFromDevice, bool, false, "range.flagFromDevice", "Настройки с устройства", true) \
    X(range_graphEnabled, bool, false, "range.graphEnabled", "График разрешен", false) \
    X(range_type, int, false, "range.type", "Тип диапазона", 1) \
    X(range_minRange, int, false, "range.minRange", "Минимум диапазона", 0) \
    X(range_maxRange, int, false, "range.maxRange", "Максимум диапазона", 10000) \
    X(range_minRangeDevice, int, false, "range.minRangeDevice", "Минимум диапазона с устройства", 0) \
    X(range_maxRangeDevice, int, false, "range.maxRangeDevice", "Максимум диапазона с устройства", 10000) \
    X(range_minWarning, int, false, "range.minWarning", "Минимальный программный порог", 0) \
    X(range_maxWarning, int, false, "range.maxWarning", "Максимальный программный порог", 10000) \
    X(range_graphID, int, false, "range.graphID", "Идентификатор графика", 0) \
    X(range_actualMinRange, int, false, "range.actualMinRange", "Текущий минимум диапазона", 0) \
    X(range_actualMaxRange, int, false, "range.actualMaxRange", "Текущий максимум диапазона", 10000) \
    X(range_actualMinWarning, int, false, "range.actualMinWarning", "Текущий минимальное предупреждение", 0) \
    X(range_actualMaxWarning, int, false, "range.actualMaxWarning", "Текущий максимальное предупреждение", 10000) \
    X(range_graphStart, QDateTime, false, "range.graphStart", "Начало графика", QDateTime()) \
    /* eventLevels */ \
    X(eventLevels_lostConnectionEvent, VeltoEvent, false, "eventLevels.lostConnectionEvent", "Событие потери соединения", VeltoEvent(QStringLiteral("EM|Потеря соединения"))) \
    X(eventLevels_lostDeviceEvent, VeltoEvent, false, "eventLevels.lostDeviceEvent", "Событие потери устройства", VeltoEvent(QStringLiteral("EM|Потеря устройства"))) \
    X(eventLevels_lostSensorEvent, VeltoEvent, false, "eventLevels.lostSensorEvent", "Событие потери датчика", VeltoEvent(QStringLiteral("EM|Потеря датчика"))) \
    X(eventLevels_changeRangeEvent, VeltoEvent, false, "eventLevels.changeRangeEvent", "Событие изменения порогов", VeltoEvent(QStringLiteral("WM|Несоответствие настроек"))) \
    X(eventLevels_deviceRangeEvent, VeltoEvent, false, "eventLevels.deviceRangeEvent", "Событие аппаратного порога", VeltoEvent(QStringLiteral("EM|Аппаратный порог"))) \
    X(eventLevels_progRangeEvent, VeltoEvent, false, "eventLevels.progRangeEvent", "Событие программного порога", VeltoEvent(QStringLiteral("WM|Программный порог"))) \
    X(eventLevels_lowPowerRangeEvent, VeltoEvent, false, "eventLevels.lowPowerRangeEvent", "Событие питания устройства", VeltoEvent(QStringLiteral("WM|Проблема питания"))) \
    X(eventLevels_lightControlWriteCompleteEvent, VeltoEvent, false, "eventLevels.lightControlWriteCompleteEvent", "Событие успешной записи программы освещения", VeltoEvent(QStringLiteral("IM|Программа записана"))) \
    X(eventLevels_lightControlWriteErrorEvent, VeltoEvent, false, "eventLevels.lightControlWriteErrorEvent", "Событие ошибки записи программы освещения", VeltoEvent(QStringLiteral("EM|Ошибка записи программы"))) \
    X(eventLevels_lightControlWrongScheduleEvent, VeltoEvent, false, "eventLevels.lightControlWrongScheduleEvent", "Событие несоответствия программы освещения", VeltoEvent(QStringLiteral("EM|Программа не совпадает"))) \
    X(eventLevels_lightControlBigTimeDeltaEvent, VeltoEvent, false, "eventLevels.lightControlBigTimeDeltaEvent", "Событие большой разницы времени на устройстве освещения", VeltoEvent(QStringLiteral("EM|Большая разница времени"))) \
    X(eventLevels_dateEndValidateEvent, VeltoEvent, false, "eventLevels.dateEndValidateEvent", "Событие скорой поверки", VeltoEvent(QStringLiteral("WM|Скоро поверка датчика"))) \
    X(eventLevels_lostConnectionType, QString, false, "eventLevels.lostConnectionType", "Тип события потери соединения", QStringLiteral("error")) \
    X(eventLevels_lostDeviceType, QString, false, "eventLevels.lostDeviceType", "Тип события потери устройства", QStringLiteral("error")) \
    X(eventLevels_lostSensorType, QString, false, "eventLevels.lostSensorType", "Тип события потери датчика", QStringLiteral("error")) \
    X(eventLevels_changeRangeType, QString, false, "eventLevels.changeRangeType", "Тип события изменения порогов", QStringLiteral("warning")) \
    X(eventLevels_errorSound, QString, false, "eventLevels.errorSound", "Звук аварии", QStringLiteral("errorSound.wav")) \
    X(eventLevels_warningSound, QString, false, "eventLevels.warningSound", "Звук предупреждения", QStringLiteral("warningSound.wav")) \
    X(eventLevels_errorSoundEnabled, bool, false, "eventLevels.errorSoundEnabled", "Звук аварии разрешен", true) \
    X(eventLevels_warningSoundEnabled, bool, false, "eventLevels.warningSoundEnabled", "Звук предупреждения разрешен", true) \
    /* graph */ \
    X(graph_graphName, QString, false, "graph.graphName", "Имя графика", QString()) \
    X(graph_groupName, QString, false, "graph.groupName", "Имя группы", QString()) \
    X(graph_autoExportTemplate, QString, false, "graph.autoExportTemplate", "Файл автоматического экспорта", QStringLiteral("./AutoExport/%GRAPH_NAME%/%Y_START%_%M_START%_%D_START%_%H_START%_%mm_START%.xlsx")) \
    X(graph_eReportDiffGraphName, QString, false, "graph.eReportDiffGraphName", "Альтернативное название графика", QString()) \
    X(graph_eReportAddress, QString, false, "graph.eReportAddress", "Адрес филиала", QString()) \
    X(graph_eReportResponsible, QString, false, "graph.eReportResponsible", "ФИО ответственного", QString()) \
    X(graph_autoExportEnabled, bool, false, "graph.autoExportEnabled", "Автоматический экспорт", false) \
    X(graph_autoExportXlsx, bool, false, "graph.autoExportXlsx", "Экспорт в excel", false) \
    X(graph_autoExportPdf, bool, false, "graph.autoExportPdf", "Экспорт в pdf", false) \
    X(graph_showPoint, bool, false, "graph.showPoint", "Показ точек", true) \
    X(graph_autoExportPeriod, int, false, "graph.autoExportPeriod", "Период автоматического экспорта", 86400) \
    X(graph_autoExportDeltaDt, int, false, "graph.autoExportDeltaDt", "Максимальное время между отсчетами отчета", 900) \
    X(graph_autoExportEmailClients, int, false, "graph.autoExportEmailClients", "Список клиентов для отправки e-mail", 0) \
    X(graph_iOrder, int, false, "graph.iOrder", "пномер", -1) \
    X(graph_autoExportLast, long long, false, "graph.autoExportLast", "Дата последнего экспорта", 0LL) \
    X(graph_autoExportDeltaValue, double, false, "graph.autoExportDeltaValue", "Максимальное отклонение значения отсчета", 0.3) \
    /* series */ \
    X(series_seriesName, QString, false, "series.seriesName", "Имя линии", QString()) \
    X(series_seriesShowMinDeviceRange, bool, false, "series.seriesShowMinDeviceRange", "Отображать минимальный порог устройства", false) \
    X(series_seriesShowMaxDeviceRange, bool, false, "series.seriesShowMaxDeviceRange", "Отображать максимальный порог устройства", false) \
    X(series_seriesShowMinProgRange, bool, false, "series.seriesShowMinProgRange", "Отображать минимальный программный порог", false) \
    X(series_seriesShowMaxProgRange, bool, false, "series.seriesShowMaxProgRange", "Отображать максимальный программный порог", false) \
    X(series_seriesChannelID, int, false, "series.seriesChannelID", "Идентификатор канала", 0) \
    X(series_seriesGraphID, int, false, "series.seriesGraphID", "Идентификатор графика", 0) \
    X(series_seriesColor, int, false, "series.seriesColor", "Цвет графика", 0) \
    X(series_seriesTypeLine, int, false, "series.seriesTypeLine", "Тип линии", 1) \
    X(series_seriesColorMinDeviceRange, int, false, "series.seriesColorMinDeviceRange", "Цвет минимального порога устройства", 0) \
    X(series_seriesColorMaxDeviceRange, int, false, "series.seriesColorMaxDeviceRange", "Цвет максимального порога устройства", 0) \
    X(series_seriesColorMinProgRange, int, false, "series.seriesColorMinProgRange", "Цвет минимального программного порога", 0) \
    X(series_seriesColorMaxProgRange, int, false, "series.seriesColorMaxProgRange", "Цвет максимального программного порога", 0) \
    /* axis */ \
    X(axis_axisType, QString, false, "axis.axisType", "Тип оси", QString()) \
    X(axis_axisIsAuto, bool, false, "axis.axisIsAuto", "Автоматический масштаб", true) \
    X(axis_axisGraphID, int, false, "axis.axisGraphID", "Идентификатор графика оси", 0) \
    X(axis_axisMin, double, false, "axis.axisMin", "Минимум", 0.0) \
    X(axis_axisMax, double, false, "axis.axisMax", "Максимум", 100.0) \
    /* scheme */ \
    X(scheme_schemeName, QString, false, "scheme.schemeName", "Имя схемы", QString()) \
    X(scheme_imageID, int, false, "scheme.imageID", "Идентификатор фона", 0) \
    X(scheme_iOrder, int, false, "scheme.iOrder", "пномер", -1) \
    X(scheme_kolVoZnakov, int, false, "scheme.kolVoZnakov", "Кол-во цифр после зпт.", 2) \
    /* schItem */ \
    X(schItem_font, QString, false, "schItem.font", "Название шрифта", QString()) \
    X(schItem_text, QString, false, "schItem.text", "Статический текст", QString()) \
    X(schItem_schemeID, int, false, "schItem.schemeID", "Номер схемы", 0) \
    X(schItem_channelID, int, false, "schItem.channelID", "Номер датчика", 0) \
    X(schItem_coordX, double, false, "schItem.coordX", "Позиция X", 0.0) \
    X(schItem_coordY, double, false, "schItem.coordY", "Позиция Y", 0.0) \
    X(schItem_height, double, false, "schItem.height", "Высота", 0.05) \
    /* file */ \
    X(file_extension, QString, false, "file.extension", "Расширение файла", QString()) \
    X(file_hash, QString, false, "file.hash", "Контрольная сумма", QString()) \
    /* informer */ \
    X(informer_caption, QString, false, "informer.caption", "Название", QStringLiteral("Информатор")) \
    X(informer_active, bool, false, "informer.active", "Активность", true) \
    /* smsInformer */ \
    X(smsInformer_apiID, QString, true, "smsInformer.apiID", "Идентификатор сервиса отправки СМС", QString()) \
    X(smsInformer_requestTemplate, QString, false, "smsInformer.requestTemplate", "Шаблон запроса", QStringLiteral("https://sms.example.org/sms/send?api_id=__API_ID__&to=__CLIENT_PHONE__&text=__TEXT__")) \
    /* mailInformer */ \
    X(mailInformer_address, QString, false, "mailInformer.address", "Адрес подключения", QString()) \
    X(mailInformer_user, QString, false, "mailInformer.user", "Пользователь", QString()) \
    X(mailInformer_pass, QString, true, "mailInformer.pass", "Пароль", QString()) \
    X(mailInformer_from, QString, false, "mailInformer.from", "От кого", QString()) \
    X(mailInformer_subject, QString, false, "mailInformer.subject", "Заголовок письма", QStringLiteral("Событие системы")) \
    X(mailInformer_useSsl, bool, false, "mailInformer.useSsl", "Использовать шифрование", true) \
    X(mailInformer_useBodyToHeader, bool, false, "mailInformer.useBodyToHeader", "Добавлять к заголовку тело письма", true) \
    X(mailInformer_port, int, false, "mailInformer.port", "Порт подключения", 465) \
    /* telegramInformer */ \
    X(telegramInformer_tokenApi, QString, true, "telegramInformer.tokenApi", "Идентификатор сервиса отправки Телеграм", QString()) \
    X(telegramInformer_chatName, QString, false, "telegramInformer.chatName", "Имя чата", QString()) \
    X(telegramInformer_cmdAllIndividualMessage, bool, false, "telegramInformer.cmdAllIndividualMessage", "All Индивидульная отправка сообщений", false) \
    X(telegramInformer_chatid, long long, false, "telegramInformer.chatid", "Идентификатор чата", 0LL) \
    /* informerClient */ \
    X(informerClient_caption, QString, false, "informerClient.caption", "Название", QStringLiteral("Новый клиент")) \
    X(informerClient_contactInfo, QString, false, "informerClient.contactInfo", "Контактная информация", QString()) \
    X(informerClient_deviceListFiltre, QString, false, "informerClient.deviceListFiltre", "Список приборов фильтра", QString()) \
    X(informerClient_channelListFiltre, QString, false, "informerClient.channelListFiltre", "Список датчиков фильтра", QString()) \
    X(informerClient_active, bool, false, "informerClient.active", "Активность", true) \
    X(informerClient_eachMessageInSeveralLetter, bool, false, "informerClient.eachMessageInSeveralLetter", "Каждое сообщение в своем письме", false) \
    X(informerClient_informerID, int, false, "informerClient.informerID", "Идентификатор сервиса оповещения", 0) \
    X(informerClient_sendDelay, int, false, "informerClient.sendDelay", "Задержка отправки, сек", 10) \
    /* informerFilter */ \
    X(informerFilter_caption, QString, false, "informerFilter.caption", "Название", QStringLiteral("Группа оповещения")) \
    X(informerFilter_sendErrorsFlag, bool, false, "informerFilter.sendErrorsFlag", "Отправлять аварии", true) \
    X(informerFilter_sendWarningsFlag, bool, false, "informerFilter.sendWarningsFlag", "Отправлять предупреждения", true) \
    X(informerFilter_sendInfoFlag, bool, false, "informerFilter.sendInfoFlag", "Отправлять информацию", true) \
    X(informerFilter_sendNormalStateFlag, bool, false, "informerFilter.sendNormalStateFlag", "Извещать о нормализации параметра", true) \
    X(informerFilter_sendDelay, int, false, "informerFilter.sendDelay", "Задержка отправки, мин", 0) \
    /* WorkingPeriod */ \
    X(WorkingPeriod_type, int, false, "WorkingPeriod.type", "Тип режима работы", 1) \
    X(WorkingPeriod_fromMin, int, false, "WorkingPeriod.fromMin", "Начало работы", 0) \
    X(WorkingPeriod_toMin, int, false, "WorkingPeriod.toMin", "Конец работы", 0)
// clang-format on

namespace Params {
// Each row becomes two string holders and an alias. For device.readTime they are
// device_readTime_Key, device_readTime_Caption and device_readTime, which is DBParamWithName<int,
// device_readTime_Key::string, device_readTime_Caption::string, false>. The holders exist because
// a string literal cannot itself be passed as such a template argument, and they must precede the
// alias that names them. The Default column goes unused here: it is not part of the type and is
// reached through paramDefault. As the results are aliases, other headers cannot forward-declare
// them as classes and have to include this one.
#define VELTO_DECLARE_PARAM_CLASS(Name, Type, Secret, Key, Caption, Default)                       \
    VELTO_STATIC_STRING(Name##_Key, Key);                                                          \
    VELTO_STATIC_STRING(Name##_Caption, Caption);                                                  \
    using Name = DBParamWithName<Type, Name##_Key::string, Name##_Caption::string, Secret>;
// Inside the list, group headings must stay in the slash-star form: lines are joined at the
// backslashes before comments are removed, so a double-slash comment would swallow the rows after
// it. A row appended at the end needs a backslash added to the row that was last, or it falls
// outside the macro. Using a Name twice fails to compile, since paramkeys.cpp would define the
// same default twice. Using a key text twice under two Names is not caught that way; both
// catalogue rows would then receive the prototype registered first for that text.
VELTO_PARAM_KEYS(VELTO_DECLARE_PARAM_CLASS)
#undef VELTO_DECLARE_PARAM_CLASS
} // namespace Params

// For device.readTime this gives a declaration of paramDefault<Params::device_readTime>()
// returning int, and paramkeys.cpp supplies the body that returns 500. A full specialisation has
// to be declared before the first use that would otherwise instantiate the general template, so
// the declarations stand in the header that also provides the classes. The bodies stay out of the
// header because a full specialisation of a function is not implicitly inline: defined here, it
// would be defined again in each source file that includes it, and the link would fail. The commas
// between columns also mean that a type or default with a comma outside parentheses would split
// into two arguments.
#define VELTO_DECLARE_PARAM_DEFAULT(Name, Type, Secret, Key, Caption, Default)                     \
    template<> Type paramDefault<Params::Name>();
// The lookup goes by class, not by value type, so keys of the same type keep separate defaults:
// device.readTime gives 500, deviceRf.readTime 1000 and lightDevice.readTime 5000, all int. The
// Type column must be able to hold the default, because the body is a plain return that converts:
// 0.3 in an int row would yield 0. The channel colours are unsigned int for this reason, as
// 4278190080 exceeds 2147483647, the largest 32-bit int. The bodies run during static
// initialisation, so a default expression must not depend on a dynamically initialised global of
// another source file, whose turn may not have come yet.
VELTO_PARAM_KEYS(VELTO_DECLARE_PARAM_DEFAULT)
#undef VELTO_DECLARE_PARAM_DEFAULT

// One row of the catalogue as data, for checks and tools.
struct ParamKeyInfo
{
    // Joins the row to its prototype: paramKeyCatalogue looks this exact text up among the
    // registrations, and letter case counts, as in "device.DevSetupsChanged". It comes from the
    // Key column, not from the class name, and the macros do not compare the two, so renaming one
    // side of a row leaves the other as it was. A new key also has to fit maxOptionNameLength, 100
    // characters, because registerOptionName is declared to refuse a longer one with id 0;
    // "channel.rfSettingsNodeIntervalMeasureChanged" takes 44 of them.
    QString key;
    // The Type column turned into text by the preprocessor, so it shows the spelling used in the
    // list and not the resolved type. A row written with "unsigned" would read "unsigned" here
    // although the compiler treats it as the same type as "unsigned int"; code that compares this
    // text depends on one spelling per type. The list also uses "long long", "double" and
    // "QDateTime". The text is read as Latin-1, which is enough for type names in plain ASCII.
    QString typeName; // "int", "QString", "bool", "VeltoEvent", "unsigned int", ...
    // Meant for people and unfit as a lookup key, since captions repeat: "Пароль" belongs to both
    // user.pass and mailInformer.pass, and "пномер" to the iOrder keys of several groups. The
    // caption is also an argument of the key's class, through its holder. Its limit is
    // maxOptionCaptionLength, 200 characters, beyond which registerOptionName is declared to
    // refuse the key as a whole and not to shorten the caption.
    QString caption;
    // Computed afresh by fillRow from paramDefault each time the catalogue is built, and not read
    // from the prototype or from an object, so it does not follow values changed at run time. For
    // device.readTime it is the text form of 500. Secret keys are treated like the others here:
    // fillRow does not look at the flag before it writes the default. The five secret rows have an
    // empty QString as their default, and a real credential must not be put in that column, as it
    // would appear in this field.
    QString defaultText; // the default in its text form
    // Copied from the class, where it is the fourth template argument and therefore fixed at
    // compile time; changing the Secret column changes the type of the parameter, not a run-time
    // setting. The initial false lasts only until fillRow has run. The flag is information for the
    // reader of the row: the catalogue itself neither hides nor skips a row that has it set, so a
    // tool that prints or exports rows has to test it. It is true for user.pass, user.salt,
    // smsInformer.apiID, mailInformer.pass and telegramInformer.tokenApi.
    bool secret = false;
    // Null when no registration carries the key, so test it before use. If several registrations
    // share a key, the first in IDBParam::registrations() is taken and later ones are ignored.
    // This can also be null when the catalogue is asked for during the static initialisation of
    // another source file, because the registration in paramkeys.cpp may not have run by then. The
    // row does not own the object: copies of a row share the same pointer, and a reader must not
    // delete it.
    IDBParam *prototype = nullptr; // the registered prototype of the key
    // Address of the variable returned by staticOptionId() of the key's class, not a copy of the
    // number. A row built before the ids are loaded therefore shows the new id once it has been
    // written to that variable, while an int copied out earlier would stay outdated. Writing
    // through the pointer changes the id for all code that uses this class, not just for this row.
    // fillRow sets it for each catalogue row; it is null only in a ParamKeyInfo that was never
    // filled. The variable belongs to the class, so it must not be freed.
    int *optionId = nullptr; // the key's one option id
};
// Returns one row per entry of the list, in list order, from appsetup.myname to
// WorkingPeriod.toMin. It first puts the registrations into a hash by key, so that finding each
// row's prototype needs no new pass over them, then lets each table entry fill its own row. A
// registered key that is not in the list does not appear, since the table drives the loop and not
// the registrations. The whole result, including the hash and the default texts, is rebuilt on
// each call, so a caller that needs it repeatedly should keep the list.
QList<ParamKeyInfo> paramKeyCatalogue();

// Referenced by the registry so that linking the registry links the catalogue's
// registrations too.
void paramKeyCatalogueAnchor();
