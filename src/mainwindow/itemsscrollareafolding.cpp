#include "mainwindow/itemsscrollarea.h"

#include "mainwindow/baseguiitemblock.h"
#include "model/dbparamcontainerlist.h"

#include <QStringMatcher>

// The filter's side of the side list: the captions it compares with, folded once and again
// only when they change.

namespace {

// Stands before every row caption in the joined rows: a filter without it cannot match across
// two captions.
const QChar rowSeparator(0xFFFF);

} // namespace

// The text as the filter compares it: each character case-folded as a search that ignores
// case folds it, so that a plain search of a folded filter in folded captions finds what a
// search ignoring case finds in the captions.
QString ItemsScrollArea::foldedForSearch(const QString &text)
{
    QString folded = text;
    const int n = folded.size();
    QChar *c = folded.data();
    for (int i = 0; i < n; ++i) {
        if (c[i].isHighSurrogate() && i + 1 < n && c[i + 1].isLowSurrogate()) {
            const uint code = QChar::toCaseFolded(QChar::surrogateToUcs4(c[i], c[i + 1]));
            c[i] = QChar(QChar::highSurrogate(code));
            c[i + 1] = QChar(QChar::lowSurrogate(code));
            ++i;
        } else {
            c[i] = QChar(QChar::toCaseFolded(c[i].unicode()));
        }
    }
    return folded;
}

bool ItemsScrollArea::matchesFilter(IDBParamContainer *object, const QString &filter)
{
    const auto placed = m_objectWidgets.constFind(object);
    return matchesFolded(object,
                         placed != m_objectWidgets.constEnd() ? placed.value().data() : nullptr,
                         foldedForSearch(filter));
}

bool ItemsScrollArea::matchesFolded(IDBParamContainer *object, QWidget *block,
                                    const QString &folded)
{
    // A caption that shares its data with the one folded last is unchanged: a rename sets a
    // new string.
    FoldedCaptions &captions = m_folded[object];
    const QString &caption = object->getCaption();
    if (!captions.caption.isSharedWith(caption)) {
        captions.caption = caption;
        captions.folded = foldedForSearch(caption);
    }
    if (captions.folded.contains(folded))
        return true;
    // A graph matches by a series, a device by a channel: the rows its block shows. Schemes
    // match by their own caption only.
    if (object->getTypeName() == QLatin1String("scheme"))
        return false;
    auto *shown = qobject_cast<BaseGuiItemBlock *>(block);
    const DBParamContainerList *rows = shown ? shown->childList() : nullptr;
    if (!rows)
        return false;
    foldRows(object, captions, rows);
    if (!folded.contains(rowSeparator))
        return captions.foldedRows.contains(folded);
    for (const QString &row : qAsConst(captions.rowCaptions))
        if (foldedForSearch(row).contains(folded))
            return true;
    return false;
}

void ItemsScrollArea::foldRows(IDBParamContainer *object, FoldedCaptions &captions,
                               const DBParamContainerList *rows)
{
    // The rows are the same while their list's map is shared with the copy held here (a
    // list that files or takes out an object detaches from it); their captions are the same
    // while none of them signalled a change, or while each shares its data with the one
    // folded last (a rename sets a new string).
    const bool sameRows = rows == captions.rows && captions.rowMap.isSharedWith(rows->orderMap());
    if (sameRows && !captions.rowsChanged)
        return;
    captions.rowsChanged = false;
    bool kept = sameRows;
    for (int i = 0; kept && i < captions.rowObjects.size(); ++i)
        kept = captions.rowObjects.at(i)->getCaption().isSharedWith(captions.rowCaptions.at(i));
    if (kept)
        return;
    if (!sameRows) {
        for (const QMetaObject::Connection &watch : qAsConst(captions.rowWatches))
            disconnect(watch);
        captions.rowWatches.clear();
        captions.rows = rows;
        captions.rowMap = rows->orderMap();
    }
    captions.rowObjects.clear();
    captions.rowCaptions.clear();
    captions.foldedRows.clear();
    for (IDBParamContainer *row : qAsConst(captions.rowMap)) {
        if (!row)
            continue;
        if (!sameRows)
            captions.rowWatches.append(
                connect(row, &IDBParamContainer::changed, this, [this, object] {
                    const auto folded = m_folded.find(object);
                    if (folded != m_folded.end())
                        folded->rowsChanged = true;
                    markFilterEntryStale(object);
                }));
        captions.rowObjects.append(row);
        captions.rowCaptions.append(row->getCaption());
        captions.foldedRows += rowSeparator;
        captions.foldedRows += foldedForSearch(row->getCaption());
    }
}

void ItemsScrollArea::forgetFolded(IDBParamContainer *object)
{
    const auto folded = m_folded.find(object);
    if (folded == m_folded.end())
        return;
    for (const QMetaObject::Connection &watch : qAsConst(folded->rowWatches))
        disconnect(watch);
    m_folded.erase(folded);
}

bool ItemsScrollArea::filterByEntries(const QString &folded)
{
    // A filter with the separator in it is looked for in each row's caption alone.
    if (folded.contains(rowSeparator))
        return false;
    if (!m_filterEntriesMade)
        makeFilterEntries();
    const QStringMatcher matcher(folded, Qt::CaseSensitive);
    for (FilterEntry &entry : m_filterEntries) {
        if (entry.stale)
            refreshFilterEntry(entry);
        const bool matches = matcher.indexIn(entry.text) >= 0;
        if (entry.applied && matches == entry.matches)
            continue;
        entry.matches = matches;
        entry.applied = true;
        showFiltered(entry.block, matches);
        m_seen[entry.object].matches = matches;
    }
    return true;
}

void ItemsScrollArea::makeFilterEntries()
{
    forgetFilterEntries();
    m_filterEntries.reserve(m_objectWidgets.size());
    for (auto it = m_objectWidgets.cbegin(); it != m_objectWidgets.cend(); ++it) {
        IDBParamContainer *object = it.key();
        QWidget *block = it.value().data();
        if (!block || !isFilteredKind(object))
            continue;
        FilterEntry entry;
        entry.object = object;
        entry.block = block;
        m_filterEntryOf.insert(object, m_filterEntries.size());
        m_filterEntries.append(entry);
        // A row taken in, taken out or moved changes what the block matches by.
        auto *shown = qobject_cast<BaseGuiItemBlock *>(block);
        if (DBParamContainerList *rows = shown ? shown->childList() : nullptr)
            m_filterRowListWatches.append(
                connect(rows, &DBParamContainerList::updated, this,
                        [this, object] { markFilterEntryStale(object); }));
    }
    // The texts one after another, so that they lie together.
    for (FilterEntry &entry : m_filterEntries)
        refreshFilterEntry(entry);
    m_filterEntriesMade = true;
}

void ItemsScrollArea::refreshFilterEntry(FilterEntry &entry)
{
    // The same folding as matchesFolded; a caption that shares its data with the one folded
    // last is unchanged.
    FoldedCaptions &captions = m_folded[entry.object];
    const QString &caption = entry.object->getCaption();
    if (!captions.caption.isSharedWith(caption)) {
        captions.caption = caption;
        captions.folded = foldedForSearch(caption);
    }
    QString text = captions.folded;
    if (entry.object->getTypeName() != QLatin1String("scheme")) {
        auto *shown = qobject_cast<BaseGuiItemBlock *>(entry.block);
        if (const DBParamContainerList *rows = shown ? shown->childList() : nullptr) {
            foldRows(entry.object, captions, rows);
            text += captions.foldedRows;
        }
    }
    entry.text = text;
    entry.stale = false;
}

void ItemsScrollArea::markFilterEntryStale(IDBParamContainer *object)
{
    const auto found = m_filterEntryOf.constFind(object);
    if (found != m_filterEntryOf.constEnd())
        m_filterEntries[found.value()].stale = true;
}

void ItemsScrollArea::forgetFilterEntries()
{
    if (!m_filterEntriesMade)
        return;
    for (const QMetaObject::Connection &watch : qAsConst(m_filterRowListWatches))
        disconnect(watch);
    m_filterRowListWatches.clear();
    m_filterEntries.clear();
    m_filterEntryOf.clear();
    m_filterEntriesMade = false;
}
