#include "reports/reportlogpdf.h"

#include "base/debuglog.h"
#include "reports/journalreporttexts.h"
#include "reports/pdfreportdocument.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QVector>

namespace {

const int leftX = 300;
const int continuationX = 600;
const int topY = 600;

// Whether a line fits a width. Measuring a line shapes its text, as drawing it does again:
// a line whose characters, each at its own advance, take less than nine tenths of the width
// fits whatever kerning does, and is not measured. Only longer lines are measured.
class LineFit
{
public:
    explicit LineFit(const QFontMetrics &metrics) : metrics(metrics) { }

    bool fits(const QString &line, int width)
    {
        int sum = 0;
        const int bound = width - width / 10;
        for (const QChar c : line) {
            if (c.isSurrogate())
                return metrics.horizontalAdvance(line) <= width;
            auto it = advances.constFind(c.unicode());
            if (it == advances.constEnd())
                it = advances.insert(c.unicode(), metrics.horizontalAdvance(c));
            sum += it.value();
            if (sum > bound)
                return metrics.horizontalAdvance(line) <= width;
        }
        return true;
    }
    int advance(const QString &text) const { return metrics.horizontalAdvance(text); }

private:
    const QFontMetrics &metrics;
    QHash<ushort, int> advances;
};

// The pieces of one line that fit into `first` device units (the first piece) and `further`
// units (the others), broken after the last space that fits, or anywhere in a word longer
// than the width; a line break of the text starts a new piece.
QStringList wrapLine(const QString &line, LineFit &fit, int first, int further)
{
    QStringList pieces;
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    const QStringList paragraphs
        = line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')) ? line.split(breaks)
                                                                               : QStringList {line};
    for (QString rest : paragraphs) {
        int width = pieces.isEmpty() ? first : further;
        while (rest.size() > 1 && !fit.fits(rest, width)) {
            // The longest start that fits, found by halving.
            int low = 1;
            int high = rest.size() - 1;
            while (low < high) {
                const int middle = (low + high + 1) / 2;
                if (fit.advance(rest.left(middle)) <= width)
                    low = middle;
                else
                    high = middle - 1;
            }
            int cut = low;
            const int space = rest.lastIndexOf(QLatin1Char(' '), cut);
            if (space > 0 && space < rest.size() - 1)
                cut = qMin(space + 1, cut + 1);
            pieces << rest.left(cut);
            rest = rest.mid(cut);
            width = further;
        }
        pieces << rest;
    }
    return pieces;
}

// "N) " and the other column texts of a row joined by "; ".
QString rowLine(const JournalSnapshot &snapshot, int row)
{
    static const QString placeholder = QStringLiteral("- ");
    QString line = snapshot.cell(row, 0) + QStringLiteral(") ");
    for (int column = 1; column < snapshot.columns; ++column) {
        if (column > 1)
            line += QLatin1String("; ");
        line += snapshot.shown(row, column, placeholder);
    }
    return line;
}

QString captionLine(JournalKind kind)
{
    return kind == JournalKind::Events
        ? QStringLiteral("N ) Объект; Дата события; Дата закрытия; Дата подтверждения; Сообщение; "
                         "Тип сообщения; Пользователь подтв.")
        : QStringLiteral("N ) Информатор; Тип; Клиент; Сообщение; Дата Время отправки");
}

bool writeSnapshotPdf(PdfReportDocument &document, const QString &fileName,
                      const JournalSnapshot &snapshot)
{
    QStringList header = snapshot.header;
    header << captionLine(snapshot.kind);
    const int count = snapshot.rowCount();
    QPainter *painter = document.getPainter();
    if (!document.isActive()) {
        writeDebugLogByType(
            QStringLiteral("Failed to open/save PDF file for messagelog: ") + fileName, 0);
        return false;
    }
    const int lineStep = document.getLineHeight();
    const int breakY = document.pageHeight() - lineStep - 800;
    const int firstWidth = document.pageWidth() - 2 * leftX;
    const int furtherWidth = document.pageWidth() - continuationX - leftX;
    const QFontMetrics metrics = painter->fontMetrics();
    LineFit fit(metrics);

    // The rows are laid out once: every line with its page and place. Then the pages are
    // drawn from that, each footer knowing the page total.
    struct Placed
    {
        QString text;
        int x;
        int y;
    };
    QVector<Placed> placed;
    placed.reserve(count);
    QVector<int> pageStarts {0};
    const int firstRowY = topY + int(header.size()) * lineStep;
    int y = firstRowY;
    const auto nextPage = [&] {
        pageStarts.append(placed.size());
        y = firstRowY;
    };
    for (int i = 0; i < count; ++i) {
        const QStringList pieces = wrapLine(rowLine(snapshot, i), fit, firstWidth, furtherWidth);
        // A row of several lines starts on a new page when the rest of this one cannot
        // hold it; only a row taller than a page is split.
        const int lastLineY = y + (int(pieces.size()) - 1) * lineStep;
        if (y > firstRowY && lastLineY >= breakY
            && firstRowY + (int(pieces.size()) - 1) * lineStep < breakY)
            nextPage();
        for (int p = 0; p < pieces.size(); ++p) {
            // A page ends only before a line that does not fit, so no page is left with
            // nothing but its header.
            if (y >= breakY)
                nextPage();
            placed.append({pieces.at(p), p == 0 ? leftX : continuationX, y});
            y += lineStep;
        }
    }

    const int total = pageStarts.size();
    for (int page = 1; page <= total; ++page) {
        if (page > 1)
            document.newPage();
        int headerY = topY;
        for (const QString &line : header) {
            painter->drawText(leftX, headerY, line);
            headerY += lineStep;
        }
        const int end = page < total ? pageStarts.at(page) : placed.size();
        for (int k = pageStarts.at(page - 1); k < end; ++k)
            painter->drawText(placed.at(k).x, placed.at(k).y, placed.at(k).text);
        document.drawFooter(page, total);
    }
    if (!document.finish()) {
        writeDebugLogByType(
            QStringLiteral("Failed to open/save PDF file for messagelog: ") + fileName, 0);
        return false;
    }
    return true;
}

} // namespace

ReportLogEventPdf::ReportLogEventPdf(uint from, uint to,
                                     const QVector<ReportMessageLogEvent::EventLogRow> *rows,
                                     const QString &basePath, QObject *parent)
    : QObject(parent),
      fileName(basePath + QStringLiteral(".pdf")),
      rows(rows),
      fromTime(from),
      toTime(to),
      document(std::make_unique<PdfReportDocument>(fileName, true))
{ }

ReportLogEventPdf::~ReportLogEventPdf() = default;

bool ReportLogEventPdf::saveReport()
{
    return writeSnapshotPdf(*document, fileName, journalSnapshot(fromTime, toTime, rows));
}

ReportLogMessagePdf::ReportLogMessagePdf(uint from, uint to,
                                         const QVector<ReportMessageLogEvent::MessageLogRow> *rows,
                                         const QString &basePath, QObject *parent)
    : QObject(parent),
      fileName(basePath + QStringLiteral(".pdf")),
      rows(rows),
      fromTime(from),
      toTime(to),
      document(std::make_unique<PdfReportDocument>(fileName, true))
{ }

ReportLogMessagePdf::~ReportLogMessagePdf() = default;

bool ReportLogMessagePdf::saveReport()
{
    return writeSnapshotPdf(*document, fileName, journalSnapshot(fromTime, toTime, rows));
}

bool writeJournalPdf(const QString &fileName, const JournalSnapshot &snapshot)
{
    PdfReportDocument document(fileName, true);
    return writeSnapshotPdf(document, fileName, snapshot);
}
