#pragma once

#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"
#include "net/netpacket.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class PortMonitoring;
class QTcpServer;
class QTimer;
class SPollServerClient;

// The serving side of client/server mode: the one stored object of type "server" with the
// pollServer.* settings. While pollServer.active is on it listens for client workstations,
// keeps one session object per connection, answers the login and the object list itself,
// hands every other request of a logged-in client to its command, and sends message maps
// to one client or to every logged-in client.
//
// Everything runs in the GUI thread. A send from another thread (a page of the journal
// store, a cache answer) is encoded there and handed to the GUI thread, where the frames of
// one client are written to its socket in the order of the calls.
class PollServer : public IDBParamContainer
{
    Q_OBJECT
public:
    // The protocol version both ends compare as text.
    static const QString &protocolVersion();

    // What a peer that does not log in can hold: connections without a passed login, in
    // all and from one address, and the time such a connection may stay before it is
    // closed. A new connection from an address at its own cap is closed at once; one that
    // finds every place taken takes the place of the oldest connection of the address that
    // holds most, unless its own address is that one, so that a flood from a few addresses
    // cannot keep anybody else from logging in.
    static constexpr int maxPendingConnections = 256;
    static constexpr int maxPendingPerAddress = 16;
    static constexpr int defaultLoginTimeoutMs = 30000;
    static int loginTimeoutMs();
    static void setLoginTimeoutMs(int ms);
    // How long the listener waits after an accept failed (no descriptor or memory left)
    // before it accepts again.
    static constexpr int defaultAcceptPauseMs = 1000;
    static void setAcceptPauseMs(int ms);

    // The one poll server, built at the first call; never null.
    static PollServer *instance();
    static const QString &staticTypeName();
    ~PollServer() override;

    const QString &getTypeName() const override;
    // The value of pollServer.caption.
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;

    // Life cycle. The first tick comes after a random 0..1999 ms; setActive restarts the
    // timer at 5000 ms. A tick starts a server that is to listen and does not, and stops
    // one that is switched off (which also stops the timer).
    void startServerTimer();
    void setActive(bool on);
    void startServer();
    void stopServer();
    void generateServerId();
    // The application's end: the server and the monitoring port stop.
    void shutdown();
    // Whether the application runs its event loop; before it, ticks do nothing. The
    // start-up installs the application's flag; without one the loop counts as running.
    void setEventLoopCheck(std::function<bool()> running);

    // Sending. The map is encoded once. With a client: to that client while it is
    // connected. With null: to every client whose login passed (a login session and a user
    // with the view right). An empty map sends nothing.
    void send(const QVariantMap &map, SPollServerClient *client);
    // The same for the client of that serial number; nothing for 0 or a client that is gone.
    void sendToSerial(const QVariantMap &map, const NetPacketNumberLists &lists, quint64 serial);
    int getClientCount() const;
    // The connected session of that serial number, or null.
    SPollServerClient *clientBySerial(quint64 serial) const;

    // The dispatcher of the requests a session reads: the login and the object lists here,
    // every other name to its registered command once the connection passed its login.
    void dispatchRequest(const QVariantMap &map, SPollServerClient *client);
    void parseRequestChangeUser(const QVariantMap &map, SPollServerClient *client);
    void parseRequestGetObjects(const QVariantMap &map, SPollServerClient *client);
    void parseRequestGetObjectsPref(const QVariantMap &map, SPollServerClient *client);
    void sendReadDenied(SPollServerClient *client);
    // What one "GetObjectsPref" request is answered for: each object once, in the order of
    // the request; of the ids that name no object, the first maxUnknownIdsPerRequest get
    // their error answer. A list longer than twice the objects plus maxUnknownIdsPerRequest
    // is cut there. The answers are built a slice at a time (at most objectSliceAnswers or
    // objectSliceMs per turn of the event loop) in the request's turn, so other clients and
    // the polling go on meanwhile; a client may have maxObjectListJobs such answers under
    // way, a request beyond them is refused.
    static constexpr int maxUnknownIdsPerRequest = 256;
    static constexpr int defaultObjectSliceAnswers = 200;
    static constexpr int objectSliceMs = 20;
    static constexpr int maxObjectListJobs = 4;
    static void setObjectSliceAnswers(int answers);
    // The object answers being built now, for all clients.
    int objectAnswersUnderWay() const { return objectListJobs.size(); }
    // The type entries of "GetObjects": one per type name in ascending order, with the
    // parameter ids of its first object and the ids of all its objects, ascending.
    QVariantList getObjectsList() const;
    // The names of the users, in ascending id, that a refused login offers for the next try.
    QVariantList getUsersList() const;

    // Settings.
    bool isListening() const;
    // The port the server listens on (pollServer.port, or the one the system chose for 0).
    int listeningPort() const;
    // Where it listens as a person reads it: "127.0.0.1:57071", "все адреса, порт 47802".
    QString listeningAddressText() const;
    // A listening server whose pollServer.hostAddress or pollServer.port differ from what it
    // listens on listens anew there (the connected clients stay). A new address that cannot
    // be bound is handled as a failed start: shown, journaled and tried again at each tick.
    void applyListenAddress();
    bool isActive() const { return active.value; }
    int getPort() const { return port.value; }
    int getPortMonitor() const { return portMonitor.value; }
    bool isPortMonitorActive() const { return activePortMonitor.value; }
    bool isPortMonitorListening() const { return portMonitorListening; }
    QString getServerId() const { return serverID.value; }
    QString getHostAddress() const { return hostAddress.value; }
    // Why the last start did not listen (the address and the system's reason); empty while
    // the server listens or has not tried.
    QString listenError() const { return lastListenError; }
    // Each stores, commits and journals a value that differs from the current one.
    void setCaption(const QString &text);
    // Empty: every address of this machine.
    void setHostAddress(const QString &text);
    void setPort(int value);
    void setPortMonitorActive(bool on);

    // Settings of this workstation's settings file, read at each start of the server:
    // the largest frame body a client may send (PollServer/maxFrameBytes, default 64 MiB)
    // and whether a client may log in as the guest (PollServer/allowRemoteGuest, default
    // off: the guest needs no password, so it would open the object list to any peer).
    static qint64 maxFrameBytes();
    // The most values one request of a client may hold, nested ones counted: a client's
    // requests hold a few hundred at most (an object's map), and a frame of a million small
    // values would take seconds to build. A request over it is dropped unread.
    static constexpr qint64 maxRequestValues = 20000;
    // What a client that has not read yet may have waiting in its send buffer; past it the
    // next frame drops the client.
    static constexpr qint64 maxUnsentBytes = 16 * 1024 * 1024;
    // Connections that never logged in are journaled once a minute per address at most,
    // with the number of those that came and went meanwhile.
    static constexpr int pendingLossJournalSeconds = 60;
    // Forgets when such losses were journaled (tests).
    void forgetJournaledLosses();
    static void setMaxFrameBytes(qint64 bytes);
    static bool remoteGuestAllowed();
    static void setRemoteGuestAllowed(bool allowed);

    // The monitoring port.
    void updatePortMonitoring();
    bool applyPortMonitor(int port);
    void setMonitoringValue(int value);

public slots:
    void onNewConnection();
    void onTimer();

private slots:
    // A change of the settings, whoever made it (the form, a client, a load): what is not
    // in force yet is applied as the form applies it.
    void applyChangedSettings();
    // One slice of the object answers under way.
    void runObjectListSlice();
    void onAcceptError(QAbstractSocket::SocketError error);

private:
    PollServer();
    friend class SPollServerClient;
    // Called by a session that lost its connection.
    void removeClient(SPollServerClient *client);
    // The connection passed its login: it no longer counts against the caps.
    void clientLoggedIn(SPollServerClient *client);
    // Whether a new connection from the host stays; otherwise it is closed at once. May
    // close the oldest connection without a login of the busiest address to make room.
    bool admitPending(const QString &host);
    // The journal line of a lost connection; those that never logged in are counted and
    // told once a minute per address.
    void journalLoss(SPollServerClient *client);
    void listenFailed(const QString &host, const QString &error);
    void writeFrame(const QByteArray &frame, SPollServerClient *client);
    // The frame of the map in the turn of the client of that serial number, which then ends;
    // an empty map only ends it. From any thread.
    void sendToTurn(const QVariantMap &map, quint64 serial, quint64 turn);
    // Starts the answers of the ids for the client in a turn of their own.
    void startObjectListJob(const QVariantList &ids, SPollServerClient *client);
    void broadcastFrame(const QByteArray &frame);
    bool runsInGuiThread() const;
    bool createPortMonitoring();
    void installCommandSinks();

    Params::pollServer_hostAddress hostAddress;
    Params::pollServer_port port;
    Params::pollServer_portMonitor portMonitor;
    Params::pollServer_active active;
    Params::pollServer_activePortMonitor activePortMonitor;
    Params::pollServer_serverID serverID;
    Params::pollServer_caption caption;

    // An object answer under way: the client's turn, the ids still to answer and what was
    // answered already.
    struct ObjectListJob
    {
        quint64 serial = 0;
        quint64 turn = 0;
        QVariantList ids;
        int next = 0;
        QSet<int> answered;
        int unknown = 0;
        int unknownDropped = 0;
    };
    QList<ObjectListJob> objectListJobs;
    bool objectSliceScheduled = false;

    QTcpServer *listeningServer = nullptr;
    QTimer *serverTimer = nullptr;
    QSet<SPollServerClient *> clients;
    QHash<quint64, SPollServerClient *> clientsBySerial;
    quint64 lastSerial = 0;
    PortMonitoring *portMonitoring = nullptr;
    int portMonitorInUse = 0;
    bool portMonitorListening = false;
    // The settings last put in force, to tell a change that still needs applying.
    bool appliedActive = false;
    bool appliedPortMonitorActive = false;
    // The address and port the listening server was started with.
    QString listenedHost;
    int listenedPort = 0;
    QString portMonitorHostInUse;
    std::function<bool()> eventLoopRunning;

    // Connections that have not passed a login, in all and by host, oldest first.
    int pendingCount = 0;
    QHash<QString, QList<SPollServerClient *>> pendingByHost;
    int refusedSinceLog = 0;
    int evictedSinceLog = 0;
    // Per address: when a loss without a login was last journaled, and how many came since.
    struct PendingLosses
    {
        QDateTime journaled;
        int unjournaled = 0;
    };
    QHash<QString, PendingLosses> pendingLosses;
    QDateTime lastRefusalLog;
    bool acceptTroubled = false;
    QString lastListenError;
    // The host whose failure was journaled, until the server listens again.
    QString journaledListenHost;
    bool listenFailureJournaled = false;
};
