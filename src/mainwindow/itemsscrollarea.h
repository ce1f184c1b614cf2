#pragma once

#include "model/idbparamcontainer.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QSharedPointer>
#include <QVector>

#include <functional>

class DBParamContainerList;
class QSpacerItem;
class QTimer;
class QVBoxLayout;

// The scrollable column of object blocks of one object list: the graph, scheme and device
// tabs of the main window and the list pages of the settings. Every object makes its own
// block (the first of its side-list widgets); the side list only places, shows and hides the
// blocks in the list's display order, keeps the objects' order numbers consistent and, in the
// three tabs of the main window, hides the blocks that do not match a filter text.
//
// What a side list does beyond showing depends on its object name, which its form sets:
// "usersList" orders users by name, "graphList", "schemesList" and "deviceList" filter.
//
// Passes are cheap to ask for: the list's updated() and an object's changed() schedule one
// pass for the next turn of the event loop, however many arrive; a changed() that moves no
// object and changes no filter match schedules nothing. A pass makes new blocks for a
// bounded time; a long list fills in slices, one a turn of the event loop, and the blocks
// that land below what is seen take their looks when they come into sight.
class ItemsScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ItemsScrollArea(QWidget *parent = nullptr);
    ~ItemsScrollArea() override;

    // Attaches the list to show and rebuilds at once; null or the list already attached
    // change nothing.
    void setContainerList(DBParamContainerList *list);
    DBParamContainerList *containerList() const { return m_list.data(); }
    // Sets the filter of the list kind this side list shows (by its object name) and
    // rebuilds at once; other side lists keep no filter.
    void setFilterText(const QString &text);
    QString filterText() const;

    // The block of an object: the first of its side-list widgets, or null.
    virtual QSharedPointer<QWidget> getObjectWidget(IDBParamContainer *object);
    // The blocks placed now, in the order of the layout (hidden ones too).
    QList<QWidget *> placedBlocks() const;
    // Whether the object's block is placed here.
    bool holdsBlockOf(IDBParamContainer *object) const { return m_objectWidgets.contains(object); }

    // The program-wide switch that stops every side list from rebuilding while many objects
    // arrive at once (the client's load of the serving workstation's objects). Clearing it
    // rebuilds nothing by itself: the lists catch up at their next change.
    static void suspendListUpdate();
    static void resumeListUpdate();
    static bool isListUpdateSuspended();

    // Tells the client workstations that an order changed ("ObjectModify" with "modify" =
    // "order"); installed by the application. Without it a move is only shown here.
    using OrderAnnouncer = std::function<void(const QString &modify)>;
    static void setOrderAnnouncer(OrderAnnouncer announce);

    // The number of complete passes run so far, for the benchmarks.
    int passCount() const { return m_passes; }
    // Whether objects of the list still wait for their blocks: a long list is filled in
    // slices, one in every turn of the event loop.
    bool isFilling() const { return m_filling; }

public slots:
    // The rebuild pass, at once.
    void listChanged();
    // Forgets every placed block and rebuilds, so that all blocks stand in display order.
    void orderIsChange();
    // The sender's block leaves the list (the sender was deleted).
    void objWidgetRemoveFromList();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the pass last saw of an object: a changed() that alters neither needs no pass.
    struct Seen
    {
        int order = 0;
        bool matches = true;
    };

    void schedulePass();
    void onListUpdated();
    void onObjectChanged(IDBParamContainer *object);
    // The object's block leaves the list, and the list stops watching the object.
    void removeObjectBlock(IDBParamContainer *object);
    // Places the object's block at the bottom; one that lands below what is seen waits with
    // its looks until it comes into sight. Returns the block, or null.
    QWidget *placeBlock(IDBParamContainer *object, bool outOfSight = false);
    int nextBlockTop() const;
    void forgetAllBlocks();
    void orderUsersByName();
    void filterPass();
    // The pass of a new filter text over the blocks placed, when the list has not changed.
    void filterOnlyPass();
    // Lays the column out once after a pass showed and hid its blocks.
    void layOutColumn();
    // Whether the object belongs to the kind this side list filters, and matches the filter.
    bool isFilteredKind(IDBParamContainer *object) const;
    bool matchesFilter(IDBParamContainer *object, const QString &filter);
    // The same for the object's block placed here (or null) and the filter already folded
    // (foldedForSearch).
    bool matchesFolded(IDBParamContainer *object, QWidget *block, const QString &folded);
    // Shows or hides a block of the filtered kind. On a side list that is on screen a block
    // shown by the filter waits hidden in its place until it comes into sight: showing a
    // block shows each of its widgets, and a keystroke brings a hundred blocks below the
    // sight.
    void showFiltered(QWidget *block, bool shown);
    // The filter text and its "just emptied" flag of this side list's kind; null for a side
    // list that does not filter.
    QString *kindFilter();
    bool *kindFilterCleared();
    // Gives every block placed here back to its object (no parent, hidden).
    void releaseBlocks();
    // A block out of sight takes no repaint requests: with a thousand blocks each label's
    // repaint request is weighed against every block after it, and values arrive for all
    // of them; its channel labels wait until they are seen (ChannelLabel::refreshIfStale).
    // Blocks coming into sight take requests again, catch up and are repainted before the
    // side list paints: at once when it scrolls, in the next turn of the event loop when
    // blocks move or the side list changes size.
    void scheduleSightCheck();
    void updateBlocksInSight();
    // A block that leaves this side list: out of it (releaseBlocks), or only out of sight;
    // without refresh its labels catch up where it is placed next.
    void giveBack(QWidget *block, bool refresh);
    void giveBackInHalves(QWidget *window, const QList<QWidget *> &blocks);
    void leaveSight(QWidget *block, bool refresh = true);
    // The channel labels of a block that comes into sight show what they missed.
    static void refreshLabels(QWidget *block);

    // The folded captions the filter compares with, of an object and of the rows its block
    // shows, made again when a caption or the rows changed.
    struct FoldedCaptions
    {
        QString caption; // shares the caption's data while it is unchanged
        QString folded;
        const DBParamContainerList *rows = nullptr;
        QMultiMap<int, IDBParamContainer *> rowMap; // shares the rows' map while unchanged
        QVector<IDBParamContainer *> rowObjects;
        QVector<QString> rowCaptions;
        QString foldedRows; // the rows' folded captions, each after a separator
        // Set by a row's changed() (a rename among others): only then are the rows' captions
        // looked at again. A keystroke that looked at every row of every block would reach
        // thousands of channels, most of them long out of the processor's caches.
        bool rowsChanged = true;
        QVector<QMetaObject::Connection> rowWatches;
    };
    void foldRows(IDBParamContainer *object, FoldedCaptions &captions,
                  const DBParamContainerList *rows);
    void forgetFolded(IDBParamContainer *object);

    // What a keystroke searches: one entry for each placed block of the filtered kind, its
    // folded caption and rows in one text, made in one go so that the texts lie together in
    // memory. A keystroke reads the entries and the texts alone: it never reaches the
    // thousand objects and blocks, most of them long out of the processor's caches, except
    // the blocks whose match changed. An entry is made again when its object, one of its
    // rows or its row list signals a change; all of them when the blocks placed change.
    struct FilterEntry
    {
        IDBParamContainer *object = nullptr;
        QWidget *block = nullptr;
        QString text; // the folded caption, then each row's after a separator
        bool matches = true; // what the block shows now
        bool applied = false; // false until the block was shown or hidden by its entry
        bool stale = true;
    };
    // Filters the blocks by their entries; false when the entries cannot answer (a filter
    // with the rows' separator in it).
    bool filterByEntries(const QString &folded);
    void makeFilterEntries();
    void refreshFilterEntry(FilterEntry &entry);
    void markFilterEntryStale(IDBParamContainer *object);
    void forgetFilterEntries();
    // The text as the filter compares it.
    static QString foldedForSearch(const QString &text);

    QWidget *m_contents = nullptr;
    QVBoxLayout *m_contentsLayout = nullptr;
    QSpacerItem *m_bottomSpacer = nullptr;
    QPointer<DBParamContainerList> m_list;
    QMap<IDBParamContainer *, QSharedPointer<QWidget>> m_objectWidgets;
    QHash<IDBParamContainer *, Seen> m_seen;
    QHash<IDBParamContainer *, FoldedCaptions> m_folded;
    QVector<FilterEntry> m_filterEntries;
    QHash<IDBParamContainer *, int> m_filterEntryOf;
    QVector<QMetaObject::Connection> m_filterRowListWatches;
    bool m_filterEntriesMade = false;
    QSet<IDBParamContainer *> m_watched;
    QString m_graphFilter;
    QString m_schemeFilter;
    QString m_deviceFilter;
    bool m_graphFilterCleared = false;
    bool m_schemeFilterCleared = false;
    bool m_deviceFilterCleared = false;
    bool m_passScheduled = false;
    bool m_sightCheckScheduled = false;
    bool m_inPass = false;
    bool m_filling = false;
    QTimer *m_fillTimer = nullptr;
    int m_passes = 0;
};
