/*
 * Draws report text onto A4 pages of a PDF file, in the device units of the writer. The
 * constructor opens the file and derives the line height from the font and the column unit from
 * the page width. Header lines move y down the page and leave in tableY the place where they
 * ended; a new page sets both back to the top. Drawing is skipped once the painter is inactive,
 * and finish() closes the file and tells whether it was written.
 */
#include "reports/pdfreportdocument.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <numeric>

namespace {
const int topY = 1400;
const int leftX = 300;
} // namespace

PdfReportDocument::PdfReportDocument(const QString &name, bool landscape)
    : fileName(name),
      writer(std::make_unique<QPdfWriter>(name)),
      painter(std::make_unique<QPainter>())
{
    writer->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0)));
    // When the file cannot be opened the painter stays inactive, and the drawing methods then do
    // nothing.
    if (painter->begin(writer.get())) {
        painter->setFont(QFont(QStringLiteral("Arial"), 10));
        painter->setPen(QPen(Qt::black, 5, Qt::SolidLine));
    }
    textOption = QTextOption(Qt::AlignCenter);
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Font metrics need an active painter. A quarter is added as spacing: a height of 160 gives
    // lines of 200.
    const int h = painter->isActive() ? painter->fontMetrics().height() : 0;
    lineHeight = h + h / 4;
    baseLineHeight = lineHeight;
    // The width less 300 on each side is split into 70 units; 9900 gives 9300 / 70 = 132, rounded
    // down.
    unitWidth = (pageWidth() - 600) / 70;
}

PdfReportDocument::~PdfReportDocument()
{
    finish();
}

bool PdfReportDocument::isActive() const
{
    return !finished && painter->isActive();
}

// Later calls, the destructor's included, return the first result.
bool PdfReportDocument::finish()
{
    if (finished)
        return finishResult;
    const bool wasActive = painter->isActive();
    finished = true;
    // The painter must end before its device, the writer, is destroyed.
    const bool ended = wasActive && painter->end();
    writer.reset(); // closes the file
    // The size is read after closing; a missing or empty file counts as failure.
    finishResult = ended && QFileInfo(fileName).size() > 0;
    return finishResult;
}

int PdfReportDocument::pageWidth() const
{
    return writer ? writer->width() : 0;
}

int PdfReportDocument::pageHeight() const
{
    return writer ? writer->height() : 0;
}

void PdfReportDocument::newPage()
{
    if (!isActive())
        return;
    writer->newPage();
    x = leftX;
    y = topY;
    tableY = topY;
}

void PdfReportDocument::writeLines(const QStringList &lines)
{
    x = leftX;
    y = topY;
    for (const QString &line : lines) {
        if (isActive())
            painter->drawText(QPoint(x, y), line);
        // y advances even when nothing is drawn.
        y += lineHeight;
    }
    tableY = y;
}

void PdfReportDocument::writeParagraph(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\n\r");
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (isActive())
        painter->drawText(QRectF(x, y, 70 * unitWidth, 100000), text, option);
    tableY = y;
}

// Wraps each text at its column's width as drawCell() does and returns the tallest; the height of
// 100000 leaves the text unbounded below.
int PdfReportDocument::headerRowHeight(const QStringList &cells)
{
    if (!isActive())
        return 0;
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int height = 0;
    for (int i = 0; i < cells.size(); ++i) {
        const QRectF box
            = painter->boundingRect(QRectF(0, 0, columnWidth(i), 100000), cells.at(i), option);
        height = std::max(height, int(box.height()));
    }
    return height;
}

void PdfReportDocument::drawFooter(int page, int total)
{
    if (page < 1 || !isActive())
        return;
    const QString text = total < 1
        ? QStringLiteral("Страница %1.  Подпись ___________").arg(page)
        : QStringLiteral("Страница %1 из %2.  Подпись ___________").arg(page).arg(total);
    // Allows one unit per character around unit 35: 32 characters run from unit 19 to 51.
    const int len = text.size();
    painter->drawText(QRectF((35 - len / 2) * unitWidth, footerTop(), len * unitWidth, lineHeight),
                      text, textOption);
}

// Columns beyond the list get 11 units, which tableWidth() does not count.
int PdfReportDocument::columnWidth(int column) const
{
    return (column < columnUnits.size() ? columnUnits.at(column) : 11) * unitWidth;
}

int PdfReportDocument::tableWidth() const
{
    return std::accumulate(columnUnits.begin(), columnUnits.end(), 0) * unitWidth;
}

void PdfReportDocument::drawCell(int left, int top, int width, int height, const QString &text)
{
    if (isActive())
        painter->drawText(QRectF(left, top, width, height), text, textOption);
}

// Lasts until the next call; lineHeight is not measured again.
void PdfReportDocument::setFontStretch(int stretch)
{
    if (!isActive())
        return;
    QFont font = painter->font();
    font.setStretch(stretch);
    painter->setFont(font);
}
