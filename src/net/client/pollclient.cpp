#include "net/client/pollclient.h"

#include <QTcpSocket>
#include <QTimer>

PollClient *PollClient::instance()
{
    static PollClient client;
    return &client;
}

PollClient::PollClient() : tcpSocket(new QTcpSocket(this)), timer(new QTimer(this)) { }

PollClient::~PollClient() = default;

void PollClient::connectToServer(const QString &, int, const QString &, const QString &,
                                 const QNetworkProxy &)
{
}
void PollClient::setUser(const QString &, const QString &) { }
void PollClient::requestChangeUser() { }
void PollClient::requestGetObjects() { }
void PollClient::send(const QVariantMap &) { }
bool PollClient::isConnected() const
{
    return false;
}
void PollClient::parseAnswerChangeUser(const QVariantMap &) { }
void PollClient::parseAnswerGetObjects(const QVariantMap &) { }
void PollClient::parseAnswerGetObjectsPref(const QVariantMap &) { }
void PollClient::onObjectsLoaded() { }
void PollClient::setTickIntervals(int, int) { }
void PollClient::installClientSinks() { }
void PollClient::readTcp() { }
void PollClient::connectedTcp() { }
void PollClient::errorTcp(QAbstractSocket::SocketError) { }
void PollClient::stateTcp(QAbstractSocket::SocketState) { }
void PollClient::timeout() { }
void PollClient::sendJsonRequestToServer(const QVariantMap &) { }
void PollClient::dispatch(const QVariantMap &) { }
void PollClient::releaseReplacedObjects(const QList<IDBParamContainer *> &) { }
