#include "mainwindow/journalcolumnfit.h"

#include "events/modeltablelog.h"
#include "mainwindow/eventwatcher.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>

#include <array>

namespace {

// The widest a column grows to fit its texts; longer texts show whole in their tool tip.
constexpr int widestFittedColumn = 320;
// The least a column of names, types or comments gives way to.
constexpr int narrowestTextColumn = 90;

bool fitting = false;

// The columns whose texts a person reads in part and finds whole in the cell's tool tip:
// they give way to the description. Ids and times are read whole.
bool givesWay(int column)
{
    return column == ModelTableLog::ColumnObject || column == ModelTableLog::ColumnUser
        || column == ModelTableLog::ColumnComment || column == ModelTableLog::ColumnType;
}

// The width a section needs for its caption over as many lines as it has words: its longest
// word with the room the header gives beside a caption.
int captionWordWidth(const QHeaderView *header, int column)
{
    const QString caption
        = header->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const QFontMetrics metrics = header->fontMetrics();
    int longest = 0;
    for (const QString &word : caption.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest = qMax(longest, metrics.horizontalAdvance(word));
    const int padding = header->sectionSizeHint(column) - metrics.horizontalAdvance(caption);
    return qMax(longest + qMax(padding, 0), header->minimumSectionSize());
}

} // namespace

bool fittingJournalColumns()
{
    return fitting;
}

void fitJournalColumns(QTableView *table)
{
    QHeaderView *header = table->horizontalHeader();
    if (!header->model())
        return;
    fitting = true;
    header->setMinimumSectionSize(40);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The rows in sight decide, not the whole journal: tens of thousands of rows would each
    // be measured.
    header->setResizeContentsPrecision(200);
    const QAbstractItemView *view = table;
    constexpr int count = ModelTableLog::ColumnCount;
    constexpr int description = ModelTableLog::ColumnDescription;
    std::array<int, count> texts {};
    std::array<int, count> captions {};
    std::array<int, count> words {};
    std::array<int, count> widths {};
    for (int column = 0; column < count; ++column) {
        texts[column] = view->sizeHintForColumn(column);
        if (givesWay(column))
            texts[column] = qMin(texts[column], widestFittedColumn);
        captions[column] = qMax(header->sectionSizeHint(column), header->minimumSectionSize());
        words[column] = captionWordWidth(header, column);
        widths[column] = qMax(texts[column], captions[column]);
    }
    // What the description should have to be read: its texts, up to a quarter of the table,
    // a third on a small one.
    const int room = table->viewport()->width();
    const int reading
        = qMax(words[description], qMin(texts[description], qMax(room / 4, qMin(room / 3, 300))));
    int others = 0;
    for (int column = 0; column < count; ++column)
        if (column != description && !header->isSectionHidden(column))
            others += widths[column];
    // Too little left: the columns give way, the widest first, each step down to a floor
    // before the next step begins.
    const auto giveWay = [&](auto floorOf) {
        while (others + reading > room) {
            int widest = -1;
            for (int column = 0; column < count; ++column) {
                if (column == description || header->isSectionHidden(column)
                    || widths[column] <= floorOf(column))
                    continue;
                if (widest < 0 || widths[column] > widths[widest])
                    widest = column;
            }
            if (widest < 0)
                return;
            const int step = qMin(widths[widest] - floorOf(widest), others + reading - room);
            widths[widest] -= step;
            others -= step;
        }
    };
    // The captions go over two lines...
    giveWay([&](int column) { return qMax(texts[column], words[column]); });
    // ...or are cut, whole in their tool tip; ids and times keep their texts whole...
    giveWay([&](int column) { return qMax(texts[column], header->minimumSectionSize()); });
    // ...and the names, types and comments give way, whole in the cells' tool tips.
    giveWay([&](int column) {
        return givesWay(column)
            ? qMax(header->minimumSectionSize(), qMin(texts[column], narrowestTextColumn))
            : texts[column];
    });
    bool wrapped = false;
    for (int column = 0; column < count; ++column) {
        if (column == description)
            continue;
        wrapped = wrapped || widths[column] < captions[column];
        if (header->sectionSize(column) != widths[column])
            header->resizeSection(column, widths[column]);
    }
    header->resizeSection(description, qMax(room - others, words[description]));
    // Two lines for the captions that wrap, read from their start where a narrow column cuts
    // them; one line, centred, again when the table is wide enough.
    const int along = wrapped ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    header->setDefaultAlignment(Qt::Alignment(along | int(Qt::TextWordWrap)));
    const int oneLine = header->sizeHint().height();
    header->setMinimumHeight(wrapped ? oneLine + header->fontMetrics().lineSpacing() : 0);
    fitting = false;
}

void showCutCaptionsInToolTips(QTableView *table)
{
    QHeaderView *header = table->horizontalHeader();
    auto *watcher = new EventWatcher(
        [header](QEvent *event) {
            if (event->type() != QEvent::ToolTip || !header->model())
                return;
            const auto *help = static_cast<QHelpEvent *>(event);
            const int column = header->logicalIndexAt(help->pos());
            if (column < 0 || header->sectionSize(column) >= header->sectionSizeHint(column))
                return;
            QToolTip::showText(
                help->globalPos(),
                header->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                header);
        },
        header);
    header->viewport()->installEventFilter(watcher);
}
