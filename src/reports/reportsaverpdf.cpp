/*
 * Prints a table report onto PDF pages: thinned sample rows, statistics rows and sensor entries.
 * writeTable has buildRows pick the samples, then alternates writeRowsPage with newPage and
 * writeTablePageHeader until the block is done. A heading has to come before its rows, because it
 * sets the column widths, the starting height and the page number that the footer prints.
 * Statistics rows arrive one at a time and open a new page themselves when the current one is
 * full.
 */
#include "reports/reportsaverpdf.h"

#include "base/clock.h"
#include "base/settingsfile.h"
#include "channels/ichannel.h"
#include "users/user.h"

#include <QDateTime>
#include <QPainter>
#include <QSettings>

#include <cmath>

namespace {
const QString timeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

// The fraction is cut off, so 59.9 prints as second 59, and the moment is shown in local time.
QString timeText(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(std::trunc(seconds))).toString(timeFormat);
}

QString setting(const char *key)
{
    return settingsStore()->value(QLatin1String(key)).toString();
}

// Hours do not wrap at 24 and no part is zero-padded: 3725 s gives 1:2:5 and 90000 s gives 25:0:0.
QString durationText(uint64_t s)
{
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s % 3600) / 60).arg(s % 60);
}

// The comparison is exact: a limit counts as unset at these two values only, not near or beyond
// them.
bool limitUnset(double limit)
{
    return limit == 327.68 || limit == -327.68;
}

const QStringList &statisticsHeaders()
{
    static const QStringList headers = {QStringLiteral("Название"),
                                        QStringLiteral("Тип порога"),
                                        QStringLiteral("Минимальный порог"),
                                        QStringLiteral("Максимальный порог"),
                                        QStringLiteral("Минимальное значение"),
                                        QStringLiteral("Время ниже минимума"),
                                        QStringLiteral("Максимальное значение"),
                                        QStringLiteral("Время выше максимума")};
    return headers;
}
} // namespace

ReportSaverPdf::ReportSaverPdf(const QString &fileName) : PdfReportDocument(fileName) { }

QString ReportSaverPdf::valueText(double v)
{
    if (std::isnan(v) || v == -2147483648.0 || v == -32768.0)
        return QStringLiteral("---");
    return QString::number(v, 'g', 6);
}

QString ReportSaverPdf::periodText(double from, double to) const
{
    return QStringLiteral("Отчетный период c: ") + timeText(from) + QStringLiteral(" по: ")
        + timeText(to);
}

// Keeps one text line free above the footer. The result follows the painter's current font, so
// writeRowsPage asks once, before it switches fonts.
int ReportSaverPdf::rowsBottom() const
{
    return footerTop() - (isActive() ? painter->fontMetrics().height() : 0);
}

// Prints on the page that is already open and adds pages only within the block, so the caller
// opens the first one and the one for whatever follows. With 100 chosen rows and 40 to a page,
// writeRowsPage answers 40, 40 and 0, and pageWritten hears 40, 80 and 100 of 100. A block without
// rows still gets one page, reported as 0 of 0.
void ReportSaverPdf::writeTable(const QStringList &headers, const QVector<int> &columns,
                                const QVector<double> &times,
                                const QVector<QVector<double>> &values, const QString &name,
                                double from, double to,
                                const std::function<bool(int written, int rows)> &pageWritten)
{
    writeTablePageHeader(headers, name, from, to);
    buildRows(times, values, columns);
    int first = 0;
    for (;;) {
        const int n = writeRowsPage(columns, first);
        // The last page of the block answers 0.
        first = n < 1 ? rowTimes.size() : first + n;
        // The callback is tested first so that the last page is reported too.
        if ((pageWritten && !pageWritten(first, rowTimes.size())) || n < 1)
            break;
        newPage();
        writeTablePageHeader(headers, name, from, to);
    }
}

void ReportSaverPdf::writeTablePageHeader(const QStringList &headers, const QString &name,
                                          double from, double to)
{
    x = 300;
    y = 1400;
    // Margins of 300 on both sides leave a width of 70 units: 10 for the date and 60 shared by the
    // series.
    unitWidth = (pageWidth() - 600) / 70;
    writeLines({QStringLiteral("Файл экспорта Таблицы Вельтонимар ЗРВ. ") + name
                    + QStringLiteral(": Дата создания:") + createdText()
                    + QStringLiteral(". №______"),
                QStringLiteral("Предприятие: ") + enterpriseText(),
                QStringLiteral("Адрес: ") + addressText(),
                periodText(from, to) + QStringLiteral("; Макс. время=") + QString::number(deltaDt)
                    + QStringLiteral("сек.; Мин. отклонение значения= ")
                    + QString::number(deltaValue, 'g', 6)});
    const int n = headers.size();
    columnUnits = {10};
    // Integer division can leave a strip at the right: 4 series get 15 units each and fill the 60,
    // 7 would get 8 each and fill 56.
    for (int i = 0; i < n; ++i)
        columnUnits.append(60 / n);
    writeHeaderRow(QStringList {QStringLiteral("Дата")} + headers);
    // Counted with the heading, so the footer drawn later on this page prints the new number.
    ++pageNumber;
}

// Each sample is compared with the last chosen row, not with the sample before it, so a slow drift
// adds up until it shows. With deltaValue 0.3 the half is 0.15: after a row at 20.0, 20.1 is
// passed over and 20.2 makes a row. A chosen row becomes the new reference for all columns, also
// for those that had not moved.
void ReportSaverPdf::buildRows(const QVector<double> &times, const QVector<QVector<double>> &values,
                               const QVector<int> &columns)
{
    rowTimes.clear();
    rowValues.clear();
    const int m = columns.size();
    QVector<double> last(m, -32768.0);
    QVector<double> v(m);
    // Starting from 0 lets the first sample pass the time test, as times are epoch seconds, so a
    // block opens with a row even if its values are missing.
    double lastTime = 0;
    const double half = deltaValue / 2;
    for (int i = 0; i < times.size(); ++i) {
        bool changed = false;
        for (int j = 0; j < m; ++j) {
            const int c = columns.at(j);
            // A column index out of range or a series shorter than times yields the missing value,
            // printed as dashes.
            v[j] = c >= 0 && c < values.size() && i < values.at(c).size() ? values.at(c).at(i)
                                                                          : -32768.0;
            // Comparisons with NaN are false: a value without number never makes a row.
            if (last.at(j) < v.at(j) - half || last.at(j) > v.at(j) + half)
                changed = true;
        }
        // The time test is strict: with deltaDt 900 an unchanged sample exactly 900 s after the
        // last row is still left out.
        if (!changed && !(times.at(i) > lastTime + deltaDt))
            continue;
        rowTimes.append(times.at(i));
        rowValues.append(v);
        lastTime = times.at(i);
        last = v;
    }
}

// The answer 0 means that no rows remain, not that none were written: of 100 rows, a page that
// starts at 80 and prints 20 answers 0.
int ReportSaverPdf::writeRowsPage(const QVector<int> &columns, int firstRow)
{
    const int rows = rowTimes.size();
    const int bottom = rowsBottom();
    // Kept to be put back at the end, since the stretch is switched within each row.
    const QFont font = isActive() ? painter->font() : QFont();
    QFont dateFont = font;
    dateFont.setStretch(75);
    QFont valueFont = font;
    valueFont.setStretch(100);
    // A heading that reached the bottom leaves the one row of the page just above the footer.
    int rowY = tableY < bottom ? tableY : bottom - lineHeight;
    int count = 0;
    // A page always takes a row, even when its heading reached the bottom already: otherwise
    // a block under a tall heading would end without any of its rows.
    while (firstRow + count < rows && (rowY < bottom || count == 0)) {
        const int r = firstRow + count;
        if (isActive()) {
            painter->drawRect(QRect(x, rowY, tableWidth(), lineHeight));
            painter->setFont(dateFont);
        }
        drawCell(x, rowY, columnWidth(0), lineHeight, timeText(rowTimes.at(r)));
        if (isActive())
            painter->setFont(valueFont);
        int left = x + columnWidth(0);
        const QVector<double> &values = rowValues.at(r);
        for (int j = 0; j < columns.size() && j < values.size(); ++j) {
            drawCell(left, rowY, columnWidth(j + 1), lineHeight, valueText(values.at(j)));
            left += columnWidth(j + 1);
        }
        rowY += lineHeight;
        ++count;
    }
    if (isActive())
        painter->setFont(font);
    // The total is not known while pages are still being added, so 0 is passed for it.
    drawFooter(pageNumber, 0);
    return firstRow + count >= rows ? 0 : count;
}

void ReportSaverPdf::writeHeaderRow(const QStringList &cells)
{
    const int h = headerRowHeight(cells);
    if (isActive()) {
        // Saving and restoring confines the grey brush to this rectangle; otherwise the frames
        // drawn later would be filled too.
        painter->save();
        painter->setBrush(Qt::lightGray);
        painter->drawRect(QRect(x, y, tableWidth(), h));
        painter->restore();
    }
    setFontStretch(75);
    const int n = std::min(int(columnUnits.size()), int(cells.size()));
    int left = x;
    for (int i = 0; i < n; ++i) {
        drawCell(left, y, columnWidth(i), h, cells.at(i));
        left += columnWidth(i);
        if (isActive())
            painter->drawLine(left, y, left, y + h);
    }
    // Only tableY moves. A caller that continues by y has to take tableY over, as
    // statisticsPageHeader does.
    tableY = y + h;
}

void ReportSaverPdf::statisticsPageHeader(const QString &name, double from, double to)
{
    // Remembered so that writeStatisticRow can repeat the same heading on a new page.
    statisticsName = name;
    statisticsFrom = from;
    statisticsTo = to;
    statisticsRowsOnPage = 0;
    x = 300;
    y = 1400;
    unitWidth = (pageWidth() - 600) / 70;
    writeLines({QStringLiteral("СТРАНИЦА СТАТИСТИКИ"),
                QStringLiteral("Файл экспорта Вельтонимар ЗРВ. ") + name
                    + QStringLiteral("; Дата создания:") + createdText()
                    + QStringLiteral(". №______"),
                QStringLiteral("Пользователь: ") + userText(), periodText(from, to)});
    // 16 units for the name and 7 for each of the seven other columns make 65 of the 70.
    columnUnits = {16, 7, 7, 7, 7, 7, 7, 7};
    writeHeaderRow(statisticsHeaders());
    y = tableY;
    ++pageNumber;
}

// Needs statisticsPageHeader before the first row. A footer is drawn only when the next row no
// longer fits, so the last page's footer is left to the caller.
void ReportSaverPdf::writeStatisticRow(const QString &name, bool warningBand, const SStatistic &s,
                                       const QString &typeText)
{
    const double low = warningBand ? s.warnLowLimit : s.lowLimit;
    const double high = warningBand ? s.warnHighLimit : s.highLimit;
    const double min = warningBand ? s.warnMinValue : s.minValue;
    const double max = warningBand ? s.warnMaxValue : s.maxValue;
    QStringList cells {name, typeText};
    // One unset limit or missing extreme blanks all six figures; with name and type that still
    // fills the eight columns.
    if (limitUnset(low) || limitUnset(high) || min == 32768.0 || max == -32768.0) {
        for (int i = 0; i < 6; ++i)
            cells << QStringLiteral("---");
    } else {
        // %L1 follows the default locale, so the decimal separator may differ from valueText,
        // which uses a point.
        cells << QStringLiteral("%L1").arg(low) << QStringLiteral("%L1").arg(high)
              << QStringLiteral("%L1").arg(min)
              << durationText(warningBand ? s.warnLowDuration : s.lowDuration)
              << QStringLiteral("%L1").arg(max)
              << durationText(warningBand ? s.warnHighDuration : s.highDuration);
    }
    x = 300;
    setFontStretch(75);
    textOption = QTextOption(Qt::AlignCenter);
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (!isActive())
        return;
    // Only the name, wrapped to the first column, decides the row height; 100000 just leaves the
    // measurement unbounded in practice.
    const int rowHeight = int(
        painter->boundingRect(QRectF(0, 0, columnWidth(0), 100000), name, textOption).height());
    lineHeight = rowHeight;
    // Without the row count, a row taller than the free space would leave a page with nothing but
    // its heading. The footer goes first because it belongs to the page being left; the heading
    // then raises pageNumber and resets y.
    if (statisticsRowsOnPage > 0 && y + rowHeight > rowsBottom()) {
        drawFooter(pageNumber, 0);
        newPage();
        statisticsPageHeader(statisticsName, statisticsFrom, statisticsTo);
        setFontStretch(75);
    }
    int width = 0;
    for (int i = 0; i < 8 && i < columnUnits.size(); ++i)
        width += columnWidth(i);
    painter->drawRect(QRect(x, y, width, rowHeight));
    int left = x;
    for (int i = 0; i < columnUnits.size() && i < cells.size(); ++i) {
        drawCell(left, y, columnWidth(i), rowHeight, cells.at(i));
        left += columnWidth(i);
    }
    y += rowHeight;
    ++statisticsRowsOnPage;
}

// Call it before the first heading, or earlier pages keep the live values. The flag decides, not
// the content, so empty strings are printed as given.
void ReportSaverPdf::setMaking(const QDateTime &created, const QString &user,
                               const QString &enterprise, const QString &address)
{
    madeAt = created;
    madeBy = user;
    madeFor = enterprise;
    madeAtAddress = address;
    makingSet = true;
}

QString ReportSaverPdf::createdText() const
{
    return (makingSet ? madeAt : clockNow()).toString(timeFormat);
}

QString ReportSaverPdf::userText() const
{
    return makingSet ? madeBy : User::currentUser()->getCaption();
}

QString ReportSaverPdf::enterpriseText() const
{
    return makingSet ? madeFor : setting("Information/EnterpriseName");
}

QString ReportSaverPdf::addressText() const
{
    return makingSet ? madeAtAddress : setting("Information/FacilityLocation");
}

QString ReportSaverPdf::sensorEntry(IChannel *channel, const QString &name, const QDate &today)
{
    const QString real = channel->getSensorIdStrRealForDisplay();
    const QString configured = channel->getSensorIdStrForDisplay();
    QString entry = name + QStringLiteral(" ->  Датчик:  ") + channel->getCaption()
        + QStringLiteral(" : SN=") + real;
    // The configured serial is added only when it differs from the real one, so a slash marks a
    // mismatch.
    if (configured != real)
        entry += QStringLiteral(" / ") + configured;
    const QString node = channel->getNodeSerialNumberText();
    if (!node.isEmpty())
        entry += QStringLiteral("\n      Узел: ") + node;
    const int battery = channel->getRfBatteryValue();
    // Values of 1 or less and 32768 are left out; the rest are hundredths of a volt, so 360 prints
    // as 3.6.
    if (battery > 1 && battery != 32768)
        entry += QStringLiteral("; Батарея ") + QString::number(battery / 100.0, 'g', 6)
            + QStringLiteral("В");
    if (channel->getDateEndValidateEnabled()) {
        const QDate end
            = QDate::fromString(channel->getDateEndValidate(), QStringLiteral("dd.MM.yyyy"));
        if (!end.isValid()) {
            entry += QStringLiteral("; До поверки осталось: нет данных");
        } else {
            // Three days after the end date d is -3 and prints as 3 days overdue; on the end date
            // itself d is 0 and still counts as remaining.
            const qint64 d = today.daysTo(end);
            entry += d < 0 ? QStringLiteral(";  Поверка просрочена на %1 дней ! ! !").arg(-d)
                           : QStringLiteral("; До поверки осталось: %1 дней").arg(d);
        }
    }
    return entry;
}

void ReportSaverPdf::sensorsPage(const QString &name, const QVector<IChannel *> &channels,
                                 const QStringList &names)
{
    QStringList entries;
    const QDate today = clockNow().date();
    // Names are looked up by the channel's own index, so skipping a null channel keeps the others
    // paired with their names.
    for (int i = 0; i < channels.size(); ++i)
        if (IChannel *channel = channels.at(i))
            entries.append(sensorEntry(channel, i < names.size() ? names.at(i) : QString(), today));
    sensorsPage(name, entries);
}

// Heading lines are made once, so every page shows the same creation time. On return tableY lies
// below the last entry.
void ReportSaverPdf::sensorsPage(const QString &name, const QStringList &entries)
{
    const QStringList heading
        = {QStringLiteral("СТРАНИЦА СТАТИСТИКИ ДАТЧИКОВ"),
           QStringLiteral("Файл экспорта Вельтонимар ЗРВ. ") + name
               + QStringLiteral("; Дата создания:") + createdText() + QStringLiteral(". №______")};
    x = 300;
    y = 1400;
    unitWidth = (pageWidth() - 600) / 70;
    // The statistics rows left their own height as the line height.
    lineHeight = baseLineHeight;
    writeLines(heading);
    y = tableY;
    ++pageNumber;
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int onPage = 0;
    for (const QString &entry : entries) {
        if (!isActive())
            continue;
        const QRectF box(x, y, 70 * unitWidth, 100000);
        int h = int(painter->boundingRect(box, entry, option).height());
        // An entry is not split: if it does not fit, it moves to the next page as a whole, unless
        // it is the first on its page, where moving would gain nothing.
        if (onPage > 0 && y + h > rowsBottom()) {
            drawFooter(pageNumber, 0);
            newPage();
            writeLines(heading);
            y = tableY;
            ++pageNumber;
            onPage = 0;
        }
        // The box reaches into the empty line below, so rounding the height down to an int still
        // leaves room for the last line.
        painter->drawText(QRectF(x, y, 70 * unitWidth, h + lineHeight), entry, option);
        // Each entry is followed by an empty line.
        y += h + lineHeight;
        ++onPage;
    }
    tableY = y;
}
