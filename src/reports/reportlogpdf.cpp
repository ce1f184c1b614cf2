#include "reports/reportlogpdf.h"

#include "base/debuglog.h"
#include "reports/journalreporttexts.h"
#include "reports/pdfreportdocument.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

namespace {

const int leftX = 300;
const int continuationX = 600;
const int topY = 600;

// The pieces of one line that fit into `first` device units (the first piece) and `further`
// units (the others), broken after the last space that fits, or anywhere in a word longer
// than the width; a line break of the text starts a new piece.
QStringList wrapLine(const QString &line, const QFontMetrics &metrics, int first, int further)
{
    QStringList pieces;
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    const QStringList paragraphs
        = line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')) ? line.split(breaks)
                                                                               : QStringList {line};
    for (QString rest : paragraphs) {
        int width = pieces.isEmpty() ? first : further;
        while (rest.size() > 1 && metrics.horizontalAdvance(rest) > width) {
            // The longest start that fits, found by halving.
            int low = 1;
            int high = rest.size() - 1;
            while (low < high) {
                const int middle = (low + high + 1) / 2;
                if (metrics.horizontalAdvance(rest.left(middle)) <= width)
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

    int total = 1;
    for (int pass = 0; pass < 2; ++pass) {
        const bool drawing = pass == 1;
        int page = 1;
        int y = topY;
        const auto drawHeader = [&] {
            y = topY;
            for (const QString &line : header) {
                if (drawing)
                    painter->drawText(leftX, y, line);
                y += lineStep;
            }
        };
        const auto nextPage = [&] {
            if (drawing) {
                document.drawFooter(page, total);
                document.newPage();
            } else {
                ++total;
            }
            ++page;
            drawHeader();
        };
        drawHeader();
        const int firstRowY = y;
        for (int i = 0; i < count; ++i) {
            const QStringList pieces
                = wrapLine(rowLine(snapshot, i), metrics, firstWidth, furtherWidth);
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
                if (drawing)
                    painter->drawText(p == 0 ? leftX : continuationX, y, pieces.at(p));
                y += lineStep;
            }
        }
        if (drawing)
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
