/*
 * Streams a report into a file as UTF-8 XML. The report methods build elements with startElement,
 * attribute, text and endElement, whose output passes through put into a buffer that is written
 * out in large pieces. openElements holds the names still to be closed, and startTagOpen tells
 * that the last start tag lacks its closing bracket, so attributes have to follow startElement
 * directly. finish closes what is still open and gives the outcome of all writing.
 */
#include "reports/reportsaverxml.h"

#include <cmath>

namespace {
// Checked after each append, so the buffer can exceed this size by the last piece.
const int flushSize = 1 << 16;

QString number(double value, int digits)
{
    // 'g' as C's printf has it, with "." whatever the locale.
    return QString::number(value, 'g', digits);
}

bool isMissing(double value)
{
    return value == -32768.0 || std::isnan(value);
}
} // namespace

ReportSaverXml::ReportSaverXml(const QString &fileName) : file(fileName)
{
    // A failed open is only remembered: later calls run as usual, flushBuffer drops their text and
    // finish returns false.
    failed = !file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n");
}

ReportSaverXml::~ReportSaverXml()
{
    // Completes the file if the caller has not; after an earlier finish this does nothing.
    finish();
}

void ReportSaverXml::beginWithStatistics(const QString &title,
                                         const QVector<ReportColumnInfo> &columns,
                                         const QDateTime &, const QDateTime &)
{
    startElement("Graph");
    attribute("name", title);
    startElement("Report");
    startElement("Columns");
    for (int i = 0; i < columns.size(); ++i) {
        const ReportColumnInfo &column = columns.at(i);
        startElement("Column");
        attribute("index", QString::number(i));
        if (column.hasChannel) {
            attribute("SensorID", column.sensorId);
            attribute("ChannelIndex", QString::number(column.channelIndex));
        }
        if (column.hasSeries)
            text(column.caption);
        endElement();
    }
    endElement();
    // Data, Report and Graph stay open here, so the rows and statistics that follow become
    // children of Data.
    startElement("Data");
}

void ReportSaverXml::beginDataOnly(const QString &, const QStringList &, const QStringList &,
                                   const QDateTime &, const QDateTime &)
{ }

void ReportSaverXml::writeDataRows(double time, const QVector<double> &values)
{
    // A sample without a usable time gets no Row at all, while a missing value keeps its Column,
    // so the indexes stay in step.
    if (std::isnan(time) || time < 0)
        return;
    startElement("Row");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(qint64(std::trunc(time)));
    textElement("DateTime", at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    for (int i = 0; i < values.size(); ++i) {
        startElement("Column");
        attribute("index", QString::number(i));
        const double v = values.at(i);
        if (isMissing(v)) {
            attribute("valid", QStringLiteral("0"));
        } else {
            attribute("valid", QStringLiteral("1"));
            text(number(v, 6));
        }
        endElement();
    }
    endElement();
}

// Limits and extremes go out as they are, with ten significant digits; unlike in the PDF rows,
// unset or missing ones are not replaced by dashes.
void ReportSaverXml::writeStatisticsRows(const QString &name, bool warningBand, const SStatistic &s,
                                         const QString &)
{
    startElement("Statistic");
    textElement("Channel", name);
    textElement("Type", warningBand ? QStringLiteral("Warning") : QStringLiteral("Error"));
    textElement("Min", number(warningBand ? s.warnLowLimit : s.lowLimit, 10));
    textElement("Max", number(warningBand ? s.warnHighLimit : s.highLimit, 10));
    textElement("Lower", number(warningBand ? s.warnMinValue : s.minValue, 10));
    textElement("Higher", number(warningBand ? s.warnMaxValue : s.maxValue, 10));
    textElement("LowerTime", QString::number(warningBand ? s.warnLowDuration : s.lowDuration));
    textElement("HigherTime", QString::number(warningBand ? s.warnHighDuration : s.highDuration));
    endElement();
}

// A repeated call returns the first outcome without touching the file. Elements are closed
// innermost first, and the buffer has to go out before the file is closed.
bool ReportSaverXml::finish()
{
    if (finished)
        return !failed;
    while (!openElements.isEmpty())
        endElement();
    flushBuffer();
    if (file.isOpen()) {
        if (!file.flush())
            failed = true;
        file.close();
    }
    finished = true;
    return !failed;
}

void ReportSaverXml::startElement(const char *name)
{
    // The parent's start tag must be completed before a child begins.
    closeStartTag();
    put("<");
    put(name);
    openElements.append(QByteArray(name));
    startTagOpen = true;
}

void ReportSaverXml::attribute(const char *name, const QString &value)
{
    put(" ");
    put(name);
    put("=\"");
    put(value, true);
    put("\"");
}

void ReportSaverXml::text(const QString &value)
{
    // Done even for an empty string, so such an element gets a separate end tag instead of the
    // short form.
    closeStartTag();
    put(value, false);
}

void ReportSaverXml::textElement(const char *name, const QString &value)
{
    startElement(name);
    text(value);
    endElement();
}

void ReportSaverXml::endElement()
{
    if (openElements.isEmpty())
        return;
    const QByteArray name = openElements.takeLast();
    // A start tag still open here means that neither text nor a child was written, so the short
    // form ends the element.
    if (startTagOpen) {
        put("/>");
        startTagOpen = false;
        return;
    }
    put("</");
    put(name.constData());
    put(">");
}

void ReportSaverXml::closeStartTag()
{
    if (startTagOpen) {
        put(">");
        startTagOpen = false;
    }
}

// For markup only: the bytes go out unescaped, so report text has to take the other overload.
void ReportSaverXml::put(const char *bytes)
{
    buffer.append(bytes);
    if (buffer.size() >= flushSize)
        flushBuffer();
}

void ReportSaverXml::put(const QString &value, bool inAttribute)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            continue; // XML 1.0 has no form for the other control characters
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        switch (u) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        // Within an attribute a quote would end the value; in element text it can stand as it is.
        case '"':
            if (inAttribute)
                escaped += QLatin1String("&quot;");
            else
                escaped += c;
            break;
        default:
            escaped += c;
        }
    }
    // The string is converted as a whole, so the two halves of a surrogate pair reach toUtf8
    // together.
    buffer.append(escaped.toUtf8());
    if (buffer.size() >= flushSize)
        flushBuffer();
}

void ReportSaverXml::flushBuffer()
{
    if (buffer.isEmpty())
        return;
    // A short write marks the report as failed for good. The buffer is emptied even then, so it
    // does not keep growing.
    if (file.isOpen() && file.write(buffer) != buffer.size())
        failed = true;
    buffer.clear();
}
