#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

class ManagedConnection;

// A channel's history in the database: the value table channelvalues and the node log
// logchannelvalues of a wireless channel. The functions are keyed by the channel's
// object id; the channel keeps the two cached answers of the node-log queries in a
// ChannelLogIds of its own and passes it in. Everything here runs in the GUI thread.

// Cached answers of the node-log queries of one channel; -1 means nothing is held.
struct ChannelLogIds
{
    int lastLogIdInDb = -1; // record number of the log row with the largest id
    int lastIdInLogDb = -1; // largest id of the channel's log rows
};

// New row ids of channelvalues. Every writer of the table takes its ids here, so that
// the value cache thread and the node-log writes of the GUI thread never take the same
// id: the first id handed out lies above largestStored (what the caller read from the
// table) and above every id handed out before in this process for any of the channels;
// count ids from it on are then taken for all of them. Thread-safe.
int reserveChannelValueIds(const QVector<int> &objectIds, int largestStored, int count);
// For a channel that has taken ids here before: takes count ids after them and returns the
// first; -1 (nothing taken) for a channel not seen yet, whose largest stored id is to be read.
int takeNextChannelValueIds(int objectId, int count);
// Forgets the ids handed out, for a switch to another database.
void forgetChannelValueIds();

// Tells the client workstations that the stored values of the channel changed
// ("ChNeedCacheUpdate"): each drops its cached series of the channel.
void broadcastCacheUpdate(int channelId);

// A stored value clamped to the 16-bit value columns. The no-value mark -32768 passes
// unchanged; anything else outside -32767..32767 becomes the nearest end, and a value
// that is not a number becomes the no-value mark. clamped tells whether it was changed.
int clampStoredValue(double value, bool *clamped = nullptr);

// The rows that the node-log writes of one portion insert, gathered so that each table gets
// one multi-row statement when the batch is flushed. While a batch is open on the calling
// thread, ChannelHistory::setLogValue and setLogValueToLastChannelValuesTable add their rows
// here instead of inserting them (their counts are then the rows added), and read the value
// table's largest ids and stored times from what readValueState() read once for every
// channel of the portion. Row ids, order and contents are those of the single writes; a
// statement that fails is logged as theirs would be. setLogValue leaves the channel's cached
// node-log answers at what its gathered rows will give once stored: a caller whose batch is
// not committed makes its channels forget them. The writes of one batch name distinct
// channels and do not replace stored history (the switch "-risd" writes one by one).
class HistoryWriteBatch
{
public:
    HistoryWriteBatch();
    // Closes the batch; rows not flushed are dropped.
    ~HistoryWriteBatch();
    HistoryWriteBatch(const HistoryWriteBatch &) = delete;
    HistoryWriteBatch &operator=(const HistoryWriteBatch &) = delete;

    // The batch open on the calling thread, or null.
    static HistoryWriteBatch *current();

    // Reads, in one statement each, the largest value id of the channels that need it and
    // the times of every channel's value rows from first to last. A channel that has taken
    // ids in this run needs no read: its next ids lie above its rows already. After a batch
    // whose rows were refused, its channels are read again once.
    bool readValueState(ManagedConnection &mc, const QVector<int> &channels, const QDateTime &first,
                        const QDateTime &last);
    // Inserts the gathered rows; false when a statement failed.
    bool flush(ManagedConnection &mc);

    // What the batch holds; its use lies in channelhistory.cpp.
    struct Data;
    Data &data() { return *d; }

private:
    std::unique_ptr<Data> d;
    HistoryWriteBatch *outer = nullptr;
};

namespace ChannelHistory {

// The node-log pack's records into logchannelvalues: records whose number is not above
// the last stored one are skipped (all are written while the last is 0). The time of
// record i is first + i * intervalSeconds. Returns the rows stored.
int setLogValue(int channelId, ChannelLogIds &ids, int packId, const QVector<short> &values,
                const QDateTime &first, unsigned firstRecord, unsigned count, int rssi,
                int intervalSeconds, ManagedConnection &connection);

// The pack's values into channelvalues, ids above the channel's largest; a record at a time
// the channel holds a row already is left out, and only the switch "-risd" replaces rows
// strictly inside the pack's span. The cache's series of the channel is then dropped and the
// clients told. Returns the rows stored.
int setLogValueToLastChannelValuesTable(int channelId, int packId, const QVector<short> &values,
                                        const QDateTime &first, unsigned firstRecord,
                                        unsigned count, int intervalSeconds,
                                        ManagedConnection &connection);

// The same for a channel and its dew-point channel, both rows of a point with the same
// id; each channel leaves out the records at times it holds already. Returns the points of
// which rows were stored.
int setLogValueToLastChannelValuesTable(int channelId, int packId, const QVector<short> &values,
                                        const QDateTime &first, unsigned firstRecord,
                                        unsigned count, int secondId,
                                        const QVector<short> &secondValues, int intervalSeconds,
                                        ManagedConnection &connection);

// The largest log row id older than now - (c + a * b) seconds (0 when there is none);
// -1 without touching the database when a or b is below 1 or c is not in 0..65000.
int getIdBeforeTime(int channelId, int a, int b, int c);
// The record number of the log row of that id; 0 when there is none, -1 for channel 0.
int getLogIdById(int channelId, int rowId);
// The record number of the log row with the largest id, or -1; cached in ids.
int getEnd_logId_Db(int channelId, ChannelLogIds &ids);
// The largest log row id (1 when there is none; 0 when it cannot be read); cached in ids.
int getEnd_Id_InLogDb(int channelId, ChannelLogIds &ids);
// getEnd_Id_InLogDb() + 1; the next pack then writes its first record whatever its number.
int nextLogId(int channelId, ChannelLogIds &ids);
// Removes the channel's log rows after the record number and forgets the cached answers,
// so that the records read again are stored. The caller raises the application's
// bug-detected event. Always 1.
int RemoveAllRecords(int channelId, ChannelLogIds &ids, int logId);

// The radio signal history of a wireless channel: for every node-log row whose reading time
// lies in from..to (both included) the time the row was written, in seconds since 1970, and
// its signal level, in the order the server returns the rows. The one reader of the history,
// for the channel's graph and for the client workstations' "ChGetRssi"; it runs on any
// thread on that thread's pooled connection. False, with both vectors empty, when no
// connection could be had or the statement failed.
bool readRssiHistory(int channelId, const QDateTime &from, const QDateTime &to,
                     QVector<double> &times, QVector<double> &levels);

} // namespace ChannelHistory
