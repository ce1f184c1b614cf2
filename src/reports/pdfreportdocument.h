#pragma once

#include <QString>
#include <QStringList>
#include <QTextOption>
#include <QVector>

#include <memory>

class QPainter;
class QPdfWriter;

// What the PDF reports share: an A4 PDF/A-1b (portrait unless asked) document at the writer's 1200
// dpi, a painter in "Arial" 10 pt with a black pen of 5 device units, a cursor (x, y and the top of
// the next table row), widths in units of a seventieth of the page width less 600, heading
// lines, header-row heights and the page footer.
class PdfReportDocument
{
public:
    explicit PdfReportDocument(const QString &fileName, bool landscape = false);
    virtual ~PdfReportDocument();
    PdfReportDocument(const PdfReportDocument &) = delete;
    PdfReportDocument &operator=(const PdfReportDocument &) = delete;

    // Whether the file could be created and pages can be drawn.
    bool isActive() const;
    // Ends the painter, which completes the file; true when the document was written whole.
    // Nothing may be drawn afterwards.
    virtual bool finish();

    virtual void newPage();
    // Heading lines from the top of the page, baselines a line height apart.
    virtual void writeLines(const QStringList &lines);
    // One block of text at the cursor, wrapped within the 70 units; y stays.
    virtual void writeParagraph(const QStringList &lines);
    // The height a header row of the cells needs with the current column widths.
    virtual int headerRowHeight(const QStringList &cells);
    // "Страница N.  Подпись ___________", or with " из total" when total is at least 1;
    // nothing for a page below 1.
    virtual void drawFooter(int page, int total);

    void setX(int value) { x = value; }
    int getX() const { return x; }
    void setY(int value) { y = value; }
    int getY() const { return y; }
    void setLineHeight(int value) { lineHeight = value; }
    int getLineHeight() const { return lineHeight; }
    void setUnitWidth(int value) { unitWidth = value; }
    int getUnitWidth() const { return unitWidth; }
    void setTextOption(const QTextOption &option) { textOption = option; }
    void setPageNumber(int value) { pageNumber = value; }
    int getPageNumber() const { return pageNumber; }
    QPdfWriter *getWriter() const { return writer.get(); }
    QPainter *getPainter() const { return painter.get(); }
    int pageWidth() const;
    int pageHeight() const;
    // The footer's top: nothing of the page body may reach below it.
    int footerTop() const { return pageHeight() - 800; }

protected:
    // The width of the column in device units; 11 units for a column not set.
    int columnWidth(int column) const;
    int tableWidth() const;
    // Centred text in the rectangle, wrapped at word boundaries or anywhere.
    void drawCell(int left, int top, int width, int height, const QString &text);
    // The painter's font with the stretch (75 is condensed).
    void setFontStretch(int stretch);

    QString fileName;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    int x = 300;
    int y = 1400;
    int tableY = 1400;
    int lineHeight = 0;
    // The line height of the document's font, as the constructor set it.
    int baseLineHeight = 0;
    QVector<int> columnUnits;
    int unitWidth = 0;
    QTextOption textOption;
    int pageNumber = 0;

private:
    bool finished = false;
    bool finishResult = false;
};
