// The journal tab's file exports of the loaded journal, against the floor of writing the same
// texts:
//  - "Сохранить в файл HTML/CSV" of the main window with the rows of the journal loaded from
//    events_log into the journal table (the file name answered through the message-box seam,
//    the column choice answered with "Применить"): every cell escaped or put in its CSV form,
//    the file written whole through a temporary file beside it that then takes the name, on a
//    report worker: timed from the press to the answer that the file is closed, with the
//    longest stall of the GUI thread that a 10 ms timer running all along sees;
//  - the same texts and file in one piece on one thread ("bare");
//  - a plain QTextStream write of the same cell texts in the same layout, without escaping;
//  - the column choice alone (opened and answered, nothing written), the fixed part of a save.
// Every round checks the size of the written file. Goal: the GUI thread's longest stall of
// each save under 100 ms (median of the rounds).
// Usage: bench_journalexport [rows] [rounds]   (default 20000 rows, 5 rounds)

#include "benchgoals.h"

#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/messageboxes.h"
#include "base/reportwriterpool.h"
#include "db/dbconnector.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/modeltablelog.h"
#include "mainwindow/journaltabfile.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "stallwatch.h"
#include "testdb.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

QTextStream out(stdout);

// Answers the save dialog with the next file and shows no box.
class Answers : public IMessageBoxes
{
public:
    QString file;
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &text,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override
    {
        out << "warning: " << text << "\n";
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &,
                                            QMessageBox::StandardButtons) override
    {
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &,
                                         QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
    QString getSaveFileName(QWidget *, const QString &, const QString &, const QString &filter,
                            QString *selectedFilter) override
    {
        if (selectedFilter)
            *selectedFilter = filter.section(QStringLiteral(";;"), 0, 0);
        return file;
    }
};

// Presses "Применить" (or closes the choice) once the column dialog runs.
void answerColumns(bool apply)
{
    QTimer::singleShot(0, [apply] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!apply) {
            dialog->reject();
            return;
        }
        if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("acceptButton")))
            button->click();
    });
}

double median(QVector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2.0;
}

// The floor: the same texts in the same layout, written through a plain text stream.
qint64 plainWrite(const QString &path, bool html, const QStringList &headers,
                  const QVector<QStringList> &rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    if (html) {
        stream << "<html><body><table><thead><tr>";
        for (const QString &header : headers)
            stream << "<th>" << header << "</th>";
        stream << "</tr></thead><tbody>";
        for (const QStringList &row : rows) {
            stream << "<tr>";
            for (const QString &cell : row)
                stream << "<td>" << cell << "</td>";
            stream << "</tr>";
        }
        stream << "</tbody></table></body></html>";
    } else {
        stream.setGenerateByteOrderMark(true);
        stream << "Предприятие:;\nРасположение объекта:;\nНаименование объекта:;\n";
        for (const QString &header : headers)
            stream << header << ';';
        stream << '\n';
        for (const QStringList &row : rows) {
            for (const QString &cell : row)
                stream << cell << ';';
            stream << '\n';
        }
    }
    stream.flush();
    return file.size();
}

// The save's texts and file in one piece on this thread: every cell of the six columns taken
// from the table, the text made and written. Returns the file's size.
qint64 bareWrite(const QString &path, bool html, const ModelTableLog *model)
{
    JournalTabTable table;
    QFile page(QStringLiteral(":/Templates/template.html"));
    if (html && page.open(QIODevice::ReadOnly)) {
        table.page = QString::fromUtf8(page.readAll());
        if (table.page.startsWith(QChar(0xFEFF)))
            table.page.remove(0, 1);
    }
    for (int column = 0; column < 6; ++column)
        table.headers << model->headerData(column, Qt::Horizontal).toString();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < 6; ++column)
            table.cells.append(model->text(row, column));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    if (!html)
        file.write("\xEF\xBB\xBF");
    file.write(html ? journalTabHtml(table).toUtf8() : journalTabCsv(table).toUtf8());
    file.close();
    return file.size();
}

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int rowCount
        = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 200000) : 20000;
    const int rounds = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 100) : 5;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchjournalexport"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    DBConnector::instance()->setConnected(true);
    if (!loadOptionsID()) {
        out << "cannot load the parameter ids\n";
        return 1;
    }
    // Messages of the kinds the journal holds, some with characters the files must escape.
    const QStringList messages {
        QStringLiteral("Превышение верхнего порога %{Value}% на датчике"),
        QStringLiteral("Обрыв соединения %{ConnectName}%"),
        QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> (%{NewValue}%)"),
        QStringLiteral("Давление; норма <5 бар> & выше"),
        QStringLiteral("Вход пользователя в систему")};
    for (int i = 0; i < messages.size(); ++i)
        if (!db.adminExec(QStringLiteral("INSERT INTO messages (id, messageText) VALUES (?, ?)"),
                          {i + 1, messages.at(i)})) {
            out << "messages not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    for (int id = 1; id <= 20; ++id)
        if (!insertObjectRow(db, 1000 + id, "channel_humidity")) {
            out << "objects not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    const QDateTime start = QDateTime::currentDateTime().addDays(-20);
    const char *types[] = {"info", "warning", "error", "user_log"};
    for (int first = 0; first < rowCount; first += 2000) {
        QStringList values;
        QVariantList bound;
        for (int k = first; k < qMin(rowCount, first + 2000); ++k) {
            values << QStringLiteral("(?, ?, ?, ?, ?, ?)");
            const QString args
                = QStringLiteral("{\"Value\": %1, \"ConnectName\": \"COM%2\", \"ParamName\": "
                                 "\"Порог\", \"OldValue\": \"-%3\", \"NewValue\": \"=%4\"}")
                      .arg(20 + k % 30)
                      .arg(k % 8)
                      .arg(k % 5)
                      .arg(k % 7);
            bound << k + 1 << 1001 + k % 20 << start.addSecs(k * 60) << 1 + k % messages.size()
                  << QString::fromLatin1(types[k % 4]) << args;
        }
        if (!db.adminExec(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, "
                                         "mesType, args) VALUES ")
                              + values.join(QLatin1Char(',')),
                          bound)) {
            out << "journal rows not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    }

    Messages::loadMessages();
    logProcessor.start();
    MainWindow window;
    installMainWindowHooks(&app, &window);
    // Older pages of 500 until the whole journal is in memory, then the table is built.
    for (int page = 0; logProcessor.getFullLogSize() < rowCount && page < rowCount / 500 + 2;
         ++page)
        logProcessor.loadMoreLog(INT_MAX, 0);
    logProcessor.getCurrentLogModel();
    ModelTableLog *model = window.journalModel();
    QElapsedTimer wait;
    wait.start();
    while (model->rowCount() < rowCount && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (model->rowCount() != rowCount) {
        out << "the journal table holds " << model->rowCount() << " rows, not " << rowCount << "\n";
        return 1;
    }

    QStringList headers;
    for (int column = 0; column < 6; ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    QVector<QStringList> rows;
    rows.reserve(rowCount);
    for (int row = 0; row < rowCount; ++row) {
        QStringList cells;
        for (int column = 0; column < 6; ++column)
            cells << model->data(model->index(row, column)).toString();
        rows.append(cells);
    }

    QTemporaryDir dir;
    Answers answers;
    setMessageBoxes(&answers);
    auto *save = window.findChild<QPushButton *>(QStringLiteral("logSaveButton"));
    if (!dir.isValid() || !save) {
        out << "no folder or no save button\n";
        return 1;
    }

    QVector<qint64> exportNs[2];
    QVector<qint64> plainNs[2];
    QVector<qint64> choiceNs;
    QVector<qint64> bareNs[2];
    QVector<qint64> stalls[2];
    qint64 sizes[2][2] = {{0, 0}, {0, 0}};
    for (int round = 0; round < rounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            const bool html = kind == 0;
            const QString suffix = html ? QStringLiteral("html") : QStringLiteral("csv");
            answers.file = dir.filePath(QStringLiteral("journal.") + suffix);
            QFile::remove(answers.file);
            QElapsedTimer timer;
            answerColumns(true);
            // From the press to the answer that the file is closed, with a 10 ms timer on the
            // GUI thread all along (the column choice is a modal dialog with its own loop).
            StallWatch watch;
            watch.start();
            timer.start();
            save->click();
            while (!ReportWriterPool::pending().isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            exportNs[kind].append(timer.nsecsElapsed());
            stalls[kind].append(watch.stop());
            sizes[kind][0] = QFileInfo(answers.file).size();

            // The same texts and file in one piece on this thread.
            timer.restart();
            if (bareWrite(dir.filePath(QStringLiteral("bare.") + suffix), html, model) <= 0) {
                out << "the bare write failed\n";
                return 1;
            }
            bareNs[kind].append(timer.nsecsElapsed());

            const QString plain = dir.filePath(QStringLiteral("plain.") + suffix);
            timer.restart();
            sizes[kind][1] = plainWrite(plain, html, headers, rows);
            plainNs[kind].append(timer.nsecsElapsed());
            // The export holds at least every text the plain write does.
            if (sizes[kind][0] < sizes[kind][1] || sizes[kind][1] <= 0) {
                out << "round " << round << ": the " << suffix << " file is short ("
                    << sizes[kind][0] << " bytes against " << sizes[kind][1] << ")\n";
                return 1;
            }
        }
        answers.file = dir.filePath(QStringLiteral("cancelled.csv"));
        QElapsedTimer timer;
        answerColumns(false);
        timer.start();
        save->click();
        choiceNs.append(timer.nsecsElapsed());
        if (QFileInfo::exists(answers.file)) {
            out << "a cancelled choice wrote a file\n";
            return 1;
        }
    }
    setMessageBoxes(nullptr);

    const double choice = median(choiceNs) / 1e6;
    out << QString::asprintf("journal export of %d rows x 6 columns, %d rounds (medians)\n",
                             rowCount, rounds);
    out << QString::asprintf("%-34s %10s %10s %8s %10s %12s %8s %16s\n", "", "export", "bare",
                             "ratio", "plain write", "file", "ratio", "ratio w/o choice");
    for (int kind = 0; kind < 2; ++kind) {
        const double exportMs = median(exportNs[kind]) / 1e6;
        const double bareMs = median(bareNs[kind]) / 1e6;
        const double plainMs = median(plainNs[kind]) / 1e6;
        out << QString::asprintf(
            "%-34s %7.1f ms %7.1f ms %7.2fx %7.1f ms %9.1f MB %7.2fx %15.2fx\n",
            kind == 0 ? "HTML (escaped, from the template)" : "CSV (field rule, BOM)", exportMs,
            bareMs, (exportMs - choice) / bareMs, plainMs, sizes[kind][0] / 1e6, exportMs / plainMs,
            (exportMs - choice) / plainMs);
        QString stallText;
        for (qint64 stall : qAsConst(stalls[kind]))
            stallText += QString::number(stall) + QLatin1Char('/');
        stallText.chop(1);
        out << QString::asprintf("%-34s %s ms (one a round)\n", "  longest GUI stall",
                                 qPrintable(stallText));
    }
    out << QString::asprintf("%-34s %7.1f ms\n", "the column choice alone", choice);
    out.flush();
    // Polling and alarms share the GUI thread: a save must never hold it for 100 ms.
    BenchGoals goals(out);
    for (int kind = 0; kind < 2; ++kind) {
        const double stall
            = benchMedian(std::vector<qint64>(stalls[kind].cbegin(), stalls[kind].cend()));
        goals.expect(stall < 100,
                     QStringLiteral("the %1 save holds the GUI thread under 100 ms (median "
                                    "of the rounds' longest stalls: %2 ms)")
                         .arg(kind == 0 ? QStringLiteral("HTML") : QStringLiteral("CSV"))
                         .arg(stall, 0, 'f', 0));
    }
    return goals.exitCode();
}
