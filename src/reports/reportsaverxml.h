#pragma once

#include "reports/reportsaverbase.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

// The table report as an XML document of our own layout, streamed as the calls come: the
// declaration line, then one "Graph" element without any whitespace between the tags. A
// missing value (-32768 or NaN) is a "Column" with valid "0" and no content.
class ReportSaverXml : public ReportSaverBase
{
public:
    explicit ReportSaverXml(const QString &fileName);
    ~ReportSaverXml() override;

    void beginWithStatistics(const QString &title, const QVector<ReportColumnInfo> &columns,
                             const QDateTime &from, const QDateTime &to) override;
    // The XML kind has no data-only form: nothing is written.
    void beginDataOnly(const QString &title, const QStringList &columnNames,
                       const QStringList &columnSerials, const QDateTime &from,
                       const QDateTime &to) override;
    void writeDataRows(double time, const QVector<double> &values) override;
    void writeStatisticsRows(const QString &name, bool warningBand, const SStatistic &statistic,
                             const QString &typeText) override;
    bool finish() override;

private:
    void startElement(const char *name);
    void attribute(const char *name, const QString &value);
    void text(const QString &value);
    void textElement(const char *name, const QString &value);
    void endElement();
    // Ends a start tag left open because nothing was known yet about its content.
    void closeStartTag();
    void put(const char *bytes);
    void put(const QString &text, bool inAttribute);
    void flushBuffer();

    QFile file;
    QByteArray buffer;
    QList<QByteArray> openElements;
    bool startTagOpen = false;
    bool failed = false;
    bool finished = false;
};
