#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class IDBParamContainer;
class QTcpSocket;
class QTimer;

// The client side of client/server mode: the one connection of a client workstation to its
// serving workstation. It logs in with the stored user, replaces the workstation's objects
// by the server's object list, and hands every further answer or broadcast to the command
// registered under its wire name; the commands' requests go out through it. It never
// connects by itself: the connection form calls connectToServer and follows the signals.
//
// Everything runs in the GUI thread; another thread reaches the client only through
// sigSendJsonRequestToServer.
class PollClient : public QObject
{
    Q_OBJECT
public:
    // The one client, made at the first call.
    static PollClient *instance();
    ~PollClient() override;

    // Logs the attempt (never the password), keeps the credentials for the login that
    // follows the connection and starts connecting; the outcome comes as connected() or
    // disconnected().
    void connectToServer(const QString &host, int port, const QString &userName,
                         const QString &password, const QNetworkProxy &proxy);
    // Keeps the credentials and sends the login when a connection is open.
    void setUser(const QString &userName, const QString &password);
    void requestChangeUser();
    void requestGetObjects();
    // Writes the map as one frame while the connection is open; otherwise drops it.
    void send(const QVariantMap &map);

    bool isLoaded() const { return loaded; }
    bool isConnected() const;
    int getUserId() const { return userId; }
    QString getUserName() const { return userName; }
    int pendingObjectCount() const { return pendingObjects.size(); }
    // The user names the server offered with its last refused login, in its order.
    const QStringList &offeredUserNames() const { return offeredNames; }
    QTcpSocket *socket() const { return tcpSocket; }

    // The answers of the three built-in messages.
    void parseAnswerChangeUser(const QVariantMap &map);
    void parseAnswerGetObjects(const QVariantMap &map);
    void parseAnswerGetObjectsPref(const QVariantMap &map);
    void onObjectsLoaded();

    // The tick intervals, first after a connection and then repeated (10000 and 5000 ms;
    // tests shorten them).
    static void setTickIntervals(int firstMs, int nextMs);
    // Makes the commands' requests go through this client. The client workstation's
    // start-up calls it once.
    void installClientSinks();
    // Holds (true) and releases (false) the main window's side lists while the objects of a
    // load arrive, so they rebuild once instead of once per object. The application installs
    // it; without one nothing is held.
    using ListUpdateSuspendHook = std::function<void(bool suspended)>;
    static void setListUpdateSuspendHook(ListUpdateSuspendHook hook);

signals:
    // A login was refused and the server offered its users' names (offeredUserNames): the
    // operator may choose another user; message is the server's reason.
    void changeUserRequest(const QString &message);
    void loadSetupsComplete();
    void connected();
    void disconnected();
    void error(const QString &message);
    void logout();
    void sigSendJsonRequestToServer(const QVariantMap &map);

public slots:
    void readTcp();
    void connectedTcp();
    void errorTcp(QAbstractSocket::SocketError socketError);
    void stateTcp(QAbstractSocket::SocketState state);
    void timeout();
    void sendJsonRequestToServer(const QVariantMap &map);

private:
    PollClient();
    void dispatch(const QVariantMap &map);
    // The connection is over: what was received goes, the load state and the tick stop.
    void endConnection();
    // Closes a connection whose stream cannot be followed and announces the loss.
    void dropConnection(const QString &reason);
    void objectAnswered(int id);
    // The objects of the last load that this load no longer holds: destroyed once the
    // current answer has been handled.
    void releaseReplacedObjects(const QList<IDBParamContainer *> &previous);

    QTcpSocket *tcpSocket = nullptr;
    QTimer *timer = nullptr;
    bool loaded = false;
    // The registry holds the serving workstation's objects (a load has begun), also after the
    // link is lost; false until the first object list arrives.
    bool mirroring = false;
    QString userName;
    QString password;
    QByteArray buffer;
    // Bytes of buffer already taken off as frames; dropped by the outermost read.
    int readOffset = 0;
    int readDepth = 0;
    // Counts the ends of connections, so a read loop sees that its connection went.
    quint64 connectionGeneration = 0;
    int userId = 0;
    QMap<int, int> pendingObjects;
    QStringList offeredNames;
};
