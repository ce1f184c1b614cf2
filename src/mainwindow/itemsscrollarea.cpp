#include "mainwindow/itemsscrollarea.h"

#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "mainwindow/baseguiitemblock.h"
#include "mainwindow/channellabel.h"
#include "model/dbparamcontainerlist.h"
#include "users/user.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMetaType>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool s_listUpdateSuspended = false;

ItemsScrollArea::OrderAnnouncer &orderAnnouncer()
{
    static ItemsScrollArea::OrderAnnouncer announce;
    return announce;
}

const QString usersListName = QStringLiteral("usersList");
const QString graphListName = QStringLiteral("graphList");
const QString schemesListName = QStringLiteral("schemesList");
const QString deviceListName = QStringLiteral("deviceList");

// A pass makes new blocks for this long at most, and at least this many.
const int sliceMs = 25;
const int blocksEveryPass = 16;

// A block shown by the filter that waits for sight keeps its place in the column hidden: the
// layout keeps the room of a hidden widget that retains its size.
bool waitsForSight(const QWidget *block)
{
    return block->isHidden() && block->sizePolicy().retainSizeWhenHidden();
}

void setWaitsForSight(QWidget *block, bool waits)
{
    QSizePolicy policy = block->sizePolicy();
    if (policy.retainSizeWhenHidden() == waits)
        return;
    policy.setRetainSizeWhenHidden(waits);
    block->setSizePolicy(policy);
}

} // namespace

ItemsScrollArea::ItemsScrollArea(QWidget *parent) : QScrollArea(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ItemsScrollArea"));
    resize(229, 711);
    setAutoFillBackground(false);
    setStyleSheet(QString());
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);

    m_contents = new QWidget;
    m_contents->setObjectName(QStringLiteral("contents"));
    m_contents->setGeometry(0, 0, 210, 709);
    m_contentsLayout = new QVBoxLayout(m_contents);
    m_contentsLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_bottomSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_contentsLayout->addItem(m_bottomSpacer);
    setWidget(m_contents);

    setWindowTitle(QCoreApplication::translate("ItemsScrollArea", "ScrollArea"));
    // The scroll area filters its contents' events already; the blocks' moves are added in
    // placeBlock.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ItemsScrollArea::updateBlocksInSight);
    // A timer, not a posted call: the window paints and other timers run between slices.
    m_fillTimer = new QTimer(this);
    m_fillTimer->setSingleShot(true);
    m_fillTimer->setInterval(0);
    connect(m_fillTimer, &QTimer::timeout, this, &ItemsScrollArea::listChanged);
    if (!QMetaType::isRegistered(QMetaType::type("QSharedPointer<SreqCach>")))
        qRegisterMetaType<QSharedPointer<SreqCach>>("QSharedPointer<SreqCach>");
}

ItemsScrollArea::~ItemsScrollArea()
{
    // The blocks are their objects': the contents widget must not take them down with it.
    releaseBlocks();
}

void ItemsScrollArea::releaseBlocks()
{
    // Every widget of the contents is a block that an object holds: placed, or forgotten by
    // a reorder and still hidden in the layout. A block that another side list placed
    // meanwhile is no longer a child here and stays that list's.
    m_objectWidgets.clear();
    forgetFilterEntries();
    const QList<QWidget *> blocks
        = m_contents->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // The layout goes with its items at once; the widgets stay.
    delete m_contentsLayout;
    m_contentsLayout = nullptr;
    m_bottomSpacer = nullptr;
    // Out of the window first (one walk of its focus chain), then the blocks in halves.
    disconnect(verticalScrollBar(), nullptr, this, nullptr);
    QWidget *contents = takeWidget();
    giveBackInHalves(contents, blocks);
    delete contents;
    m_contents = nullptr;
}

void ItemsScrollArea::giveBackInHalves(QWidget *window, const QList<QWidget *> &blocks)
{
    // A widget that leaves a window makes Qt walk the window's whole focus chain: blocks
    // given back one by one from a thousand would cost the square of their number. Half of
    // them moves to a holder in the same window (a move inside a window walks nothing), the
    // holder leaves the window in one walk, and each half is given back the same way.
    if (blocks.size() <= 2) {
        for (QWidget *block : blocks)
            giveBack(block, false);
        return;
    }
    const int half = blocks.size() / 2;
    const QList<QWidget *> second = blocks.mid(half);
    auto *holder = new QWidget(window);
    for (QWidget *block : second)
        block->setParent(holder);
    holder->setParent(nullptr);
    giveBackInHalves(window, blocks.mid(0, half));
    giveBackInHalves(holder, second);
    delete holder;
}

void ItemsScrollArea::giveBack(QWidget *block, bool refresh)
{
    block->hide();
    block->setParent(nullptr);
    leaveSight(block, refresh);
}

void ItemsScrollArea::leaveSight(QWidget *block, bool refresh)
{
    // The next side list decides for itself whether the block is in sight; a block given
    // back when the side list goes catches up when it is placed again (placeBlock).
    block->removeEventFilter(this);
    setWaitsForSight(block, false);
    if (!block->updatesEnabled()) {
        block->setUpdatesEnabled(true);
        if (refresh)
            refreshLabels(block);
    }
}

void ItemsScrollArea::refreshLabels(QWidget *block)
{
    const QList<ChannelLabel *> labels = block->findChildren<ChannelLabel *>();
    for (ChannelLabel *label : labels)
        label->refreshIfStale();
}

void ItemsScrollArea::scheduleSightCheck()
{
    if (m_sightCheckScheduled || !m_contents)
        return;
    m_sightCheckScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_sightCheckScheduled = false;
        updateBlocksInSight();
    });
}

void ItemsScrollArea::updateBlocksInSight()
{
    if (!m_contents)
        return;
    const QRect sight(m_contents->mapFrom(viewport(), QPoint(0, 0)), viewport()->size());
    // Showing a block lays its column out at once; the blocks that wait keep their room, so
    // the column is laid out once, after them.
    const bool layoutEnabled = m_contentsLayout->isEnabled();
    const auto look = [this, &sight](QWidget *block) {
        if (!block || block->parentWidget() != m_contents)
            return;
        const bool waiting = waitsForSight(block);
        if (block->isHidden() && !waiting)
            return;
        const bool inSight = block->geometry().intersects(sight);
        if (waiting && !inSight)
            return;
        if (block->updatesEnabled() != inSight) {
            block->setUpdatesEnabled(inSight);
            if (inSight)
                refreshLabels(block);
        }
        if (waiting) {
            m_contentsLayout->setEnabled(false);
            setWaitsForSight(block, false);
            block->show();
        }
    };
    // Under a filter the blocks it hid are passed over: only those it shows are looked at,
    // found through the filter's entries without reaching the others.
    const QString *filter = kindFilter();
    if (filter && !filter->isEmpty() && m_filterEntriesMade
        && m_filterEntries.size() == m_objectWidgets.size()) {
        for (const FilterEntry &entry : qAsConst(m_filterEntries))
            if (!entry.applied || entry.matches)
                look(entry.block);
    } else {
        for (const QSharedPointer<QWidget> &held : qAsConst(m_objectWidgets))
            look(held.data());
    }
    m_contentsLayout->setEnabled(layoutEnabled);
}

void ItemsScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Now for what is seen at once, and again once the blocks are laid out anew.
    updateBlocksInSight();
    scheduleSightCheck();
}

void ItemsScrollArea::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    updateBlocksInSight();
    scheduleSightCheck();
}

bool ItemsScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // The contents or a block placed here moved or changed size.
        scheduleSightCheck();
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void ItemsScrollArea::setContainerList(DBParamContainerList *list)
{
    if (!list || list == m_list)
        return;
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    connect(list, &DBParamContainerList::updated, this, &ItemsScrollArea::onListUpdated,
            Qt::UniqueConnection);
    listChanged();
}

QSharedPointer<QWidget> ItemsScrollArea::getObjectWidget(IDBParamContainer *object)
{
    if (!object)
        return {};
    const IDBParamContainer::GuiItems items = object->getGuiItems();
    return items.isEmpty() ? QSharedPointer<QWidget>() : items.first();
}

QList<QWidget *> ItemsScrollArea::placedBlocks() const
{
    QList<QWidget *> blocks;
    for (int i = 0; i < m_contentsLayout->count(); ++i)
        if (QWidget *widget = m_contentsLayout->itemAt(i)->widget())
            blocks.append(widget);
    return blocks;
}

void ItemsScrollArea::suspendListUpdate()
{
    s_listUpdateSuspended = true;
}

void ItemsScrollArea::resumeListUpdate()
{
    s_listUpdateSuspended = false;
}

bool ItemsScrollArea::isListUpdateSuspended()
{
    return s_listUpdateSuspended;
}

void ItemsScrollArea::setOrderAnnouncer(OrderAnnouncer announce)
{
    orderAnnouncer() = std::move(announce);
}

void ItemsScrollArea::schedulePass()
{
    if (m_passScheduled)
        return;
    m_passScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_passScheduled)
            return;
        m_passScheduled = false;
        listChanged();
    });
}

void ItemsScrollArea::onListUpdated()
{
    if (s_listUpdateSuspended)
        return;
    schedulePass();
}

void ItemsScrollArea::onObjectChanged(IDBParamContainer *object)
{
    // Its caption may be new: the next keystroke folds it again.
    markFilterEntryStale(object);
    if (s_listUpdateSuspended || m_passScheduled || !m_list)
        return;
    // A change that leaves the object's place and its filter match as they were (a new
    // value, a new state) needs no pass over the whole list.
    const auto seen = m_seen.constFind(object);
    if (seen != m_seen.constEnd()) {
        const int order = object->getOrder() < 0 ? object->getId() : object->getOrder();
        const QString *filter = kindFilter();
        const bool matches = !filter || filter->isEmpty() || !isFilteredKind(object)
            || matchesFilter(object, *filter);
        const bool byName = objectName() == usersListName;
        if (!byName && seen->order == order && seen->matches == matches)
            return;
    }
    schedulePass();
}

void ItemsScrollArea::listChanged()
{
    if (s_listUpdateSuspended || m_inPass)
        return;
    m_passScheduled = false;
    if (!m_list) {
        m_objectWidgets.clear();
        forgetFilterEntries();
        m_seen.clear();
        return;
    }
    m_inPass = true;
    ++m_passes;
    // Showing a block lays out the whole column at once; the pass shows and hides up to
    // every block, so the column is laid out once, after it.
    m_contentsLayout->setEnabled(false);

    if (objectName() == usersListName)
        orderUsersByName();

    // Order numbers: an object never ordered gets its id, and the id is stored with it.
    QList<QPair<IDBParamContainer *, int>> numbers;
    m_list->forEach([&numbers](IDBParamContainer *object) {
        if (!object)
            return;
        int order = object->getOrder();
        if (order < 0) {
            object->setOrder(object->getId());
            order = object->getId();
        }
        numbers.append({object, order});
    });
    for (const auto &entry : qAsConst(numbers))
        m_list->setOrder(entry.first, entry.second);

    if (m_list->isOrderChanged())
        forgetAllBlocks();

    // Blocks already placed stay where they are; new ones go to the bottom. A pass makes new
    // blocks for a bounded time, so that a list of a thousand devices fills in slices
    // between which the window paints and the polling goes on; the next slice is the next
    // pass. Blocks that land below what is seen take their looks when they come into sight.
    QHash<IDBParamContainer *, Seen> seen;
    seen.reserve(m_list->count());
    QElapsedTimer slice;
    slice.start();
    int made = 0;
    bool unplaced = false;
    int top = nextBlockTop();
    const int sightBottom = verticalScrollBar()->value() + viewport()->height();
    m_list->forEach([&](IDBParamContainer *object) {
        if (!object)
            return;
        if (!m_objectWidgets.contains(object)) {
            if (made >= blocksEveryPass && slice.elapsed() >= sliceMs) {
                unplaced = true;
                return;
            }
            ++made;
            QWidget *block = placeBlock(object, top > sightBottom);
            // Only the blocks up to the bottom of the sight are measured: all after them land
            // below it.
            if (block && top <= sightBottom)
                top += block->sizeHint().height() + m_contentsLayout->spacing();
        }
        seen.insert(object, Seen {m_list->orderOf(object), true});
    });
    // The blocks of objects the list no longer holds: every object it holds was seen.
    QList<IDBParamContainer *> leaving;
    for (auto it = m_objectWidgets.cbegin(); it != m_objectWidgets.cend(); ++it)
        if (!seen.contains(it.key()))
            leaving.append(it.key());
    for (IDBParamContainer *gone : qAsConst(leaving)) {
        // Every widget of the object goes out of sight, not only the block placed here.
        for (const QSharedPointer<QWidget> &widget : gone->getGuiItems())
            if (widget && widget->parentWidget() == m_contents) {
                widget->hide();
                leaveSight(widget.data());
            }
        m_objectWidgets.remove(gone);
        forgetFolded(gone);
    }

    if (m_list->isOrderChanged()) {
        m_list->setOrderChanged(false);
        if (const OrderAnnouncer &announce = orderAnnouncer())
            announce(QStringLiteral("order"));
    }

    m_seen = seen;
    forgetFilterEntries();
    // A whole pass looks at every row's caption again (a rename signals its change later);
    // a keystroke looks only at the rows that signalled one.
    for (auto it = m_folded.begin(); it != m_folded.end(); ++it)
        it->rowsChanged = true;
    filterPass();
    layOutColumn();
    m_inPass = false;
    // The next slice after the window painted and the timers (the polling) had their turn.
    m_filling = unplaced;
    if (unplaced)
        m_fillTimer->start();
}

void ItemsScrollArea::layOutColumn()
{
    m_contentsLayout->setEnabled(true);
    // The contents take the height of their blocks first (the scroll area would do it at its
    // next layout request): laid out in the height it had, the new blocks would be squeezed
    // into the sight, laid out twice and all taken for seen.
    QEvent grow(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &grow);
    m_contentsLayout->activate();
    // Blocks shown by the pass catch up before the list paints.
    updateBlocksInSight();
}

void ItemsScrollArea::filterOnlyPass()
{
    m_inPass = true;
    ++m_passes;
    m_contentsLayout->setEnabled(false);
    filterPass();
    layOutColumn();
    m_inPass = false;
}

int ItemsScrollArea::nextBlockTop() const
{
    // Below the lowest block laid out so far, where the layout puts the next one.
    for (int i = m_contentsLayout->count() - 1; i >= 0; --i) {
        QWidget *widget = m_contentsLayout->itemAt(i)->widget();
        if (widget && (!widget->isHidden() || waitsForSight(widget)))
            return widget->geometry().bottom() + 1 + m_contentsLayout->spacing();
    }
    return m_contents->contentsRect().top() + m_contentsLayout->contentsMargins().top();
}

QWidget *ItemsScrollArea::placeBlock(IDBParamContainer *object, bool outOfSight)
{
    QSharedPointer<QWidget> block;
    if (outOfSight) {
        const ChannelLabel::LooksWaitForSight later;
        block = getObjectWidget(object);
    } else {
        block = getObjectWidget(object);
    }
    if (!block)
        return nullptr;
    // Its labels wait for sight, and so does the block (updateBlocksInSight); one placed in
    // sight shows what its labels missed while it was given back.
    if (outOfSight && block->updatesEnabled())
        block->setUpdatesEnabled(false);
    else if (!outOfSight && block->updatesEnabled())
        refreshLabels(block.data());
    m_contentsLayout->removeItem(m_bottomSpacer);
    if (block->parentWidget() == m_contents)
        m_contentsLayout->removeWidget(block.data());
    m_contentsLayout->addWidget(block.data());
    if (outOfSight && block->isHidden() && isVisible() && isFilteredKind(object)) {
        // A block of the main window's lists placed below the sight waits there, hidden in its
        // room, and is shown when it comes into sight: showing a block shows each of its
        // widgets, and hiding it again (a filter) hides each. Hidden on purpose, or the
        // layout would show it.
        block->hide();
        setWaitsForSight(block.data(), true);
    } else {
        setWaitsForSight(block.data(), false);
        block->show();
    }
    m_contentsLayout->addItem(m_bottomSpacer);
    m_objectWidgets.insert(object, block);
    block->installEventFilter(this);
    // The object is known to each of its connections: the sender of a signal is found by a
    // walk over every connection the side list receives (thousands: every row's too), and a
    // thousand objects that signal a change at once would cost the square of their number.
    // An object destroyed behind the list's back (without deleted()) leaves at once; its
    // pointer is never used again.
    if (!m_watched.contains(object)) {
        m_watched.insert(object);
        connect(object, &IDBParamContainer::deleted, this,
                [this, object] { removeObjectBlock(object); });
        connect(object, &IDBParamContainer::changed, this,
                [this, object] { onObjectChanged(object); });
        connect(object, &QObject::destroyed, this, [this, object] {
            m_watched.remove(object);
            m_seen.remove(object);
            forgetFolded(object);
            const QSharedPointer<QWidget> block = m_objectWidgets.take(object);
            forgetFilterEntries();
            if (block && block->parentWidget() == m_contents) {
                setWaitsForSight(block.data(), false);
                block->hide();
            }
        });
    }
    return block.data();
}

void ItemsScrollArea::forgetAllBlocks()
{
    for (const QSharedPointer<QWidget> &block : qAsConst(m_objectWidgets))
        if (block && block->parentWidget() == m_contents) {
            block->hide();
            leaveSight(block.data());
        }
    m_objectWidgets.clear();
    forgetFilterEntries();
}

void ItemsScrollArea::orderUsersByName()
{
    // By name, then by id: two users of one name keep their places instead of swapping at
    // every pass (each swap is a stored change that would bring the next pass).
    QList<User *> users;
    m_list->forEach([&users](IDBParamContainer *object) {
        if (auto *user = qobject_cast<User *>(object))
            users.append(user);
    });
    std::stable_sort(users.begin(), users.end(), [](User *a, User *b) {
        if (a->getCaption() != b->getCaption())
            return a->getCaption() < b->getCaption();
        return a->getId() < b->getId();
    });
    for (int i = 0; i < users.size(); ++i)
        if (users.at(i)->getOrder() != i)
            users.at(i)->setOrder(i);
}

QString *ItemsScrollArea::kindFilter()
{
    const QString name = objectName();
    if (name == graphListName)
        return &m_graphFilter;
    if (name == schemesListName)
        return &m_schemeFilter;
    if (name == deviceListName)
        return &m_deviceFilter;
    return nullptr;
}

bool *ItemsScrollArea::kindFilterCleared()
{
    const QString name = objectName();
    if (name == graphListName)
        return &m_graphFilterCleared;
    if (name == schemesListName)
        return &m_schemeFilterCleared;
    if (name == deviceListName)
        return &m_deviceFilterCleared;
    return nullptr;
}

QString ItemsScrollArea::filterText() const
{
    return const_cast<ItemsScrollArea *>(this)->kindFilter()
        ? *const_cast<ItemsScrollArea *>(this)->kindFilter()
        : QString();
}

bool ItemsScrollArea::isFilteredKind(IDBParamContainer *object) const
{
    const QString name = objectName();
    const QString &type = object->getTypeName();
    if (name == graphListName)
        return type == QLatin1String("graph");
    if (name == schemesListName)
        return type == QLatin1String("scheme");
    if (name == deviceListName)
        return type == QLatin1String("device") || type == QLatin1String("deviceRf")
            || type == QLatin1String("LightControlDevice");
    return false;
}

void ItemsScrollArea::showFiltered(QWidget *block, bool shown)
{
    if (!shown) {
        setWaitsForSight(block, false);
        if (!block->isHidden())
            block->hide();
        return;
    }
    if (!block->isHidden())
        return;
    // Off screen (or placed by another side list) a block shows at no cost.
    if (block->parentWidget() != m_contents || !isVisible()) {
        setWaitsForSight(block, false);
        block->show();
        return;
    }
    // It takes its room now and is shown when the pass finds it in sight
    // (updateBlocksInSight); until then its labels wait too.
    if (block->updatesEnabled())
        block->setUpdatesEnabled(false);
    setWaitsForSight(block, true);
}

void ItemsScrollArea::filterPass()
{
    QString *filter = kindFilter();
    bool *cleared = kindFilterCleared();
    if (!filter || !cleared)
        return;
    // Only the blocks whose match changed are shown or hidden; the column is laid out once,
    // after the pass, by listChanged.
    if (!filter->isEmpty()) {
        const QString folded = foldedForSearch(*filter);
        if (filterByEntries(folded))
            return;
        forgetFilterEntries();
        for (auto it = m_objectWidgets.cbegin(); it != m_objectWidgets.cend(); ++it) {
            IDBParamContainer *object = it.key();
            QWidget *block = it.value().data();
            if (!block || !isFilteredKind(object))
                continue;
            const bool matches = matchesFolded(object, block, folded);
            showFiltered(block, matches);
            m_seen[object].matches = matches;
        }
        return;
    }
    if (*cleared && m_filterEntriesMade) {
        for (FilterEntry &entry : m_filterEntries)
            if (!entry.applied || !entry.matches) {
                showFiltered(entry.block, true);
                m_seen[entry.object].matches = true;
                entry.matches = true;
                entry.applied = true;
            }
        *cleared = false;
    } else if (*cleared) {
        for (auto it = m_objectWidgets.cbegin(); it != m_objectWidgets.cend(); ++it)
            if (it.value() && isFilteredKind(it.key())) {
                showFiltered(it.value().data(), true);
                m_seen[it.key()].matches = true;
            }
        *cleared = false;
    }
}

void ItemsScrollArea::setFilterText(const QString &text)
{
    if (QString *filter = kindFilter()) {
        *kindFilterCleared() = text.isEmpty() && !filter->isEmpty();
        *filter = text;
    }
    // A keystroke changes which blocks are shown, nothing else: while no change of the list
    // waits for its pass, the blocks placed are all there is to filter.
    if (m_list && !m_inPass && !m_passScheduled && !m_filling && !s_listUpdateSuspended
        && !m_list->isOrderChanged())
        filterOnlyPass();
    else
        listChanged();
}

void ItemsScrollArea::objWidgetRemoveFromList()
{
    if (auto *object = qobject_cast<IDBParamContainer *>(sender()))
        removeObjectBlock(object);
}

void ItemsScrollArea::removeObjectBlock(IDBParamContainer *object)
{
    // Watched again if it is placed again.
    disconnect(object, nullptr, this, nullptr);
    m_watched.remove(object);
    const QSharedPointer<QWidget> block = m_objectWidgets.take(object);
    forgetFilterEntries();
    m_seen.remove(object);
    forgetFolded(object);
    if (block && block->parentWidget() == m_contents) {
        block->hide();
        leaveSight(block.data());
    }
}

void ItemsScrollArea::orderIsChange()
{
    forgetAllBlocks();
    listChanged();
}

void ItemsScrollArea::keyPressEvent(QKeyEvent *event)
{
    // The side list does not scroll by keys; the press goes on to the parent.
    QWidget::keyPressEvent(event);
}
