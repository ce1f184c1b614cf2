// The run and the ordered end of the program.

#include "app/iveltoapplication.h"

#include "app/appstartup.h"
#include "app/registrydump.h"
#include "app/statustexts.h"
#include "base/debuglog.h"
#include "base/qtmessagelog.h"
#include "base/switches.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "db/objectstore.h"
#include "events/logprocessor.h"
#include "informers/iinformer.h"
#include "informers/mailsmtpclient.h"
#include "mainwindow/mainwindow.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/gappsettings.h"
#include "net/server/pollserver.h"
#include "polling/ipollservice.h"
#include "reports/reportsatexit.h"
#include "users/session.h"
#include "users/user.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QTimer>

namespace {
// How long the ordered end waits for the reports being written: a 31-day graph export ends
// in this time, and the last quarter of it is for the writes asked to stop.
constexpr int reportWaitAtExitMs = 10000;
} // namespace

bool applicationStarted = false;

int IVeltoApplication::exec()
{
    qCDebug(logCategoryInfo()) << "IVeltoApplication::exec()";
    timerUpdateWindow->start(15000);
    QCoreApplication::processEvents();
    applicationStarted = true;
    generateEmulatedDataChannel();
    return QApplication::exec();
}

DBParamContainerListType<User> &IVeltoApplication::getUserList()
{
    return User::getUserList();
}

void IVeltoApplication::sortUsersByName()
{
    User::sortByName();
}

GAppSettings *IVeltoApplication::getAppSettings()
{
    return GAppSettings::current();
}

int IVeltoApplication::isDewPointEnabled()
{
    GAppSettings *settings = getAppSettings();
    return settings ? settings->getDewPointIsEnable() : 0;
}

bool IVeltoApplication::isBindToNodeSerial() const
{
    return GAppSettings::instance()->getBindToNodeSerial();
}

void IVeltoApplication::setBindToNodeSerial(bool on)
{
    GAppSettings::instance()->setBindToNodeSerial(on);
}

bool IVeltoApplication::isLightMenuEnabled()
{
    return GAppSettings::instance()->getAppEnableLightMenu();
}

void IVeltoApplication::setLightMenuEnabled(bool on)
{
    GAppSettings::instance()->setAppEnableLightMenu(on);
}

bool IVeltoApplication::isOpcServerEnabled()
{
    GAppSettings *settings = getAppSettings();
    return settings && settings->getEnabledOPCserver();
}

void IVeltoApplication::setOpcServerEnabled(bool on)
{
    if (GAppSettings *settings = getAppSettings())
        settings->setEnabledOPCserver(on);
}

void IVeltoApplication::onTimerUpdateWindow()
{
    // A client polls no device: whether one is lost is the serving workstation's to say.
    if (!clientMode)
        checkDevicesLost();
    if (mainWindowExists())
        getMainWindow()->raiseHintWindow();
    updateOpcExport();
}

void IVeltoApplication::connectBeforeCloseWindow()
{
    connect(this, &QGuiApplication::lastWindowClosed, this, &IVeltoApplication::beforeClose,
            Qt::UniqueConnection);
}

void IVeltoApplication::disconnectBeforeCloseWindow()
{
    disconnect(this, &QGuiApplication::lastWindowClosed, this, &IVeltoApplication::beforeClose);
}

void IVeltoApplication::beforeClose()
{
    // A stop signal and the last window may both ask; the end runs once.
    if (closed)
        return;
    closed = true;
    qCDebug(logCategoryWarning()) << "IVeltoApplication::beforeClose()";
    // The registry as the run leaves it, for the checks of client/server runs.
    if (!clientMode)
        writeRegistryDumpIfAsked(this);
    // Every report being written (journal reports, saves, graph exports, the automatic
    // export) gets one bounded time to end; each one not written whole by then is journaled
    // as such, and the answers of the ones written (schedule moved on, files queued for mail)
    // are taken below.
    finishReportsAtExit(reportWaitAtExitMs);
    QJsonObject args;
    args.insert(QStringLiteral("ProgramEndTime"),
                QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss")));
    // Object 0 is the current user; on a client the end is its own entry, not the server's.
    logProcessor.addLog(0,
                        QStringLiteral("Программа Вельтонимар ЗРВ остановлена %{ProgramEndTime}%"),
                        args, nullptr, QString(), nullptr);
    // The journal writes the end record from the event queue.
    QCoreApplication::processEvents();
    // Every client's connection and login session end with the serving workstation.
    PollServer::instance()->shutdown();
    timerUpdateWindow->stop();
    // No device feeds a channel once its history is closed below.
    forEachPollService([](IPollService *service) { service->closeConnection(); });
    // A mail, SMS or Telegram message in flight gets a bounded time to end, 5 s for all of
    // them; what is not sent by then is recorded as failed in the sent-message log while the
    // database is still there.
    const QDeadlineTimer notificationsEnd(5000);
    if (MailSmtpClient::exists())
        MailSmtpClient::instance()->finishAtExit(int(notificationsEnd.remainingTime()));
    IInformer::finishDeliveriesAtExit(int(notificationsEnd.remainingTime()));
    // Every channel that is not on a wireless gateway closes its history with its last value
    // and a break one second later, as the start opens it with one. A client's channels are
    // the serving workstation's, which keeps their history; the client polls none of them.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    if (!clientMode)
        IChannel::getChannelList()->forEachType([now](IChannel *channel) {
            if (channel->isDeleted() || !channelGetsHistoryBreaks(channel))
                return;
            addHistoryPoint(channel->getId(), now, double(channel->getValue()));
            addHistoryPoint(channel->getId(), now + 1, -32768.0);
        });
    qCDebug(logCategoryWarning()) << "VeltoApplication::BeforeClosed program:";
    Session::close(Session::current());
    // Parameter values kept from an outage get a last chance to be stored.
    if (!flushPendingOptionValues())
        writeDbLog(QStringLiteral("%1 parameter values changed while the database was away "
                                  "could not be stored")
                       .arg(pendingOptionValueCount()));
    // Everything the value cache still holds reaches the database before the connector
    // goes; the worker is waited for with a limit.
    if (!CacheProcessor::stop())
        qCDebug(logCategoryCritical()) << "The value cache did not end in time";
    getDbConnector()->stop();
    closeQtMessageLog();
}

QString IVeltoApplication::getStatusText()
{
    return statusText();
}

QString IVeltoApplication::getUserRightsText()
{
    return userRightsText();
}

QString IVeltoApplication::getUptimeText(int seconds)
{
    return uptimeText(seconds);
}
