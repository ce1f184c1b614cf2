/*
 * Builds the reading journal as one worksheet, laid out from top to bottom with a running row
 * counter. Channel data is first reduced to plain texts, either here from the live channel list or
 * beforehand by the caller, and the longer writeEasyReport then works from those texts and the
 * records alone. The first record sets the dates, the times in the header and the number of day
 * rows, while the other records only fill their own pair of columns. The file is completed by
 * finish, which the destructor also calls.
 */
#include "reports/reportsavereasyexcel.h"

#include "base/clock.h"
#include "channels/ichannel.h"
#include "users/user.h"

#include <climits>

namespace {
const QString journalTitle = QStringLiteral("Журнал учета показаний. №______");

// A reading needs both a valid time and a value that is neither of the two markers INT_MIN and
// -32768; if either part fails, the cell shows "---".
bool readingExists(int value, const QTime &time)
{
    return time.isValid() && value != INT_MIN && value != -32768;
}
} // namespace

ReportSaverEasyExcel::ReportSaverEasyExcel(const QString &name) : fileName(name), book(name, false)
{ }

ReportSaverEasyExcel::~ReportSaverEasyExcel()
{
    // The result is lost here, so a caller that must know whether the file is whole has to call
    // finish itself.
    finish();
}

bool ReportSaverEasyExcel::finish()
{
    return book.close();
}

int ReportSaverEasyExcel::channelColumnWidth(int n)
{
    if (n < 1)
        return 24;
    // Narrower than three characters a reading cannot be read at all.
    return std::max(3, n <= 3 ? 48 / (2 * n) : 78 / (2 * n));
}

QString ReportSaverEasyExcel::verificationText(bool enabled, const QString &endDate)
{
    if (!enabled)
        return QString();
    const QDate end = QDate::fromString(endDate, QStringLiteral("dd.MM.yyyy"));
    // A date that does not parse still yields a text, so the channel keeps its line in the
    // journal; only a disabled check returns an empty string and drops it.
    if (!end.isValid())
        return QStringLiteral(" до поверки осталось - нет данных");
    // The count is 0 on the end date itself and negative after it; five days before, it is 5.
    return QStringLiteral(" до поверки осталось %1 дней.").arg(clockNow().date().daysTo(end));
}

EasyReportChannelInfo EasyReportChannelInfo::of(IChannel *channel)
{
    EasyReportChannelInfo info;
    if (!channel)
        return info;
    info.exists = true;
    info.caption = channel->getCaption();
    info.sensorId = channel->getSensorIdStrForDisplay();
    info.verification = ReportSaverEasyExcel::verificationText(channel->getDateEndValidateEnabled(),
                                                               channel->getDateEndValidate());
    return info;
}

void ReportSaverEasyExcel::writeEasyReport(const QVector<EasyReportData *> &records,
                                           const QString &enterpriseName, const QString &graphName,
                                           const QString &address, const QString &responsible,
                                           bool showTimeMeasure)
{
    QVector<EasyReportChannelInfo> channels;
    // A null record or an unknown channel still appends an entry, with exists false, because the
    // other overload pairs channels with records by index.
    for (EasyReportData *record : records)
        channels.append(EasyReportChannelInfo::of(
            record ? IChannel::getChannelList()->getById(record->channelId) : nullptr));
    writeEasyReport(records, channels, enterpriseName, graphName, address, responsible,
                    showTimeMeasure);
}

void ReportSaverEasyExcel::writeEasyReport(const QVector<EasyReportData *> &records,
                                           const QVector<EasyReportChannelInfo> &channels,
                                           const QString &enterpriseName, const QString &graphName,
                                           const QString &address, const QString &responsible,
                                           bool showTimeMeasure)
{
    // The first record is dereferenced below for dates and times, so it must not be null. Later
    // records may be: their cells show "---".
    if (records.isEmpty() || !records.first())
        return;
    const int n = records.size();
    // Column 0 holds the date, channel k takes columns 1 + 2k and 2 + 2k, and the signature comes
    // last. With two channels these are 1-2, 3-4 and 5.
    const int last = 2 * n + 1;
    // A worksheet name may have at most 31 characters, hence the cut; the title row below uses the
    // full text.
    lxw_worksheet *sheet = book.addSheet(journalTitle.left(31));
    if (!sheet)
        return;
    XlsxBook::columns(sheet, 0, 0, 12);
    XlsxBook::columns(sheet, 1, 2 * n, channelColumnWidth(n));
    XlsxBook::columns(sheet, last, last, 10);
    XlsxBook::landscape(sheet, n > 3);
    lxw_format *cell = book.addCellStyle(nullptr, false);
    lxw_format *header = book.addCellStyle(nullptr, true);

    const QString titles[] = {
        journalTitle,
        graphName + QStringLiteral("   ") + enterpriseName,
        QStringLiteral("Адрес: ") + address,
        QStringLiteral("ФИО ответственного лица: ") + responsible,
        QStringLiteral("Пользователь: ") + userCaption(),
    };
    int row = 0;
    for (const QString &text : titles)
        XlsxBook::text(sheet, row++, 0, text, nullptr);
    ++row; // the empty sixth row

    int lines = 0;
    for (const EasyReportChannelInfo &channel : channels) {
        if (!channel.exists || channel.verification.isEmpty())
            continue;
        XlsxBook::text(sheet, row++, 0, channel.caption + channel.verification, nullptr);
        ++lines;
    }
    // The blank row is added only after verification lines. Counting from 0, the header starts at
    // row 6 without any, and at row 9 with two of them.
    if (lines > 0)
        ++row;

    const EasyReportData &first = *records.first();
    const int r = row;
    XlsxBook::rowHeight(sheet, r, 64);
    XlsxBook::text(sheet, r, 0, QStringLiteral("Дата"), header);
    XlsxBook::text(sheet, r + 1, 0, QStringLiteral("_"), header);
    QStringList captions;
    for (int k = 0; k < n; ++k) {
        // A channel list shorter than the records is tolerated: the columns left over get the
        // caption "_".
        const EasyReportChannelInfo channel
            = k < channels.size() ? channels.at(k) : EasyReportChannelInfo();
        captions.append(channel.exists ? channel.caption + QChar(0x0D) + channel.sensorId
                                       : QStringLiteral("_"));
        XlsxBook::text(sheet, r, 1 + 2 * k, captions.at(k), header);
        XlsxBook::text(sheet, r, 2 + 2 * k, QStringLiteral("_"), header);
        XlsxBook::text(sheet, r + 1, 1 + 2 * k, first.time1.toString(QStringLiteral("hh:mm")),
                       header);
        XlsxBook::text(sheet, r + 1, 2 + 2 * k, first.time2.toString(QStringLiteral("hh:mm")),
                       header);
    }
    XlsxBook::text(sheet, r, last, QStringLiteral("Подпись"), header);
    XlsxBook::text(sheet, r + 1, last, QStringLiteral("_"), header);
    // The merges keep the first cell's text; the "_" under them become blanks.
    XlsxBook::merge(sheet, r, 0, r + 1, 0, QStringLiteral("Дата"), header);
    // Only the upper header row is merged for a channel, across its two columns, so the two report
    // times beneath stay in separate cells.
    for (int k = 0; k < n; ++k)
        XlsxBook::merge(sheet, r, 1 + 2 * k, r, 2 + 2 * k, captions.at(k), header);
    XlsxBook::merge(sheet, r, last, r + 1, last, QStringLiteral("Подпись"), header);

    row = r + 2;
    for (int d = 0; d < first.days.size(); ++d, ++row) {
        XlsxBook::text(sheet, row, 0, first.from.addDays(d).toString(QStringLiteral("dd.MM.yyyy")),
                       cell);
        for (int k = 0; k < n; ++k) {
            const EasyReportData *record = records.at(k);
            // Day d is matched by index, not by date. A record with fewer days than the first gets
            // "---" in the remaining rows, and days beyond the first record's count are not
            // written.
            const bool has = record && d < record->days.size();
            const EasyReportDay day = has ? record->days.at(d) : EasyReportDay();
            const int values[] = {day.value1, day.value2};
            const QTime times[] = {day.time1, day.time2};
            for (int h = 0; h < 2; ++h) {
                const int column = 1 + 2 * k + h;
                if (!readingExists(values[h], times[h])) {
                    XlsxBook::text(sheet, row, column, QStringLiteral("---"), cell);
                } else if (showTimeMeasure) {
                    // Values are kept in hundredths, so 2150 at 08:00 gives 21.5 followed by
                    // "(08:00)", with the decimal sign of the default locale. The cell is text
                    // here, whereas the branch without times writes a real number.
                    XlsxBook::text(sheet, row, column,
                                   QStringLiteral("%L1 (%2)")
                                       .arg(values[h] / 100.0)
                                       .arg(times[h].toString(QStringLiteral("hh:mm"))),
                                   cell);
                } else {
                    XlsxBook::number(sheet, row, column, values[h] / 100.0, cell);
                }
            }
        }
        XlsxBook::text(sheet, row, last, QStringLiteral(" "), cell);
    }
}
