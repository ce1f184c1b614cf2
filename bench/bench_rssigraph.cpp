// The radio-signal graph of a wireless channel on a private MariaDB: 31 days of one node's
// log at a row a minute (44 640 rows), from the press of "Построить график" to the painted
// plot, against the bound SELECT of the same rows plus a plain QwtPlotCurve set to them and
// a replot and paint of a plot of the same size.
// Usage: bench_rssigraph [rounds]

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "dialogs/basechanneldialog.h"
#include "dialogs/rssigraphdialog.h"
#include "modelschema.h"
#include "testdb.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextStream>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <climits>

namespace {

QTextStream out(stdout);
const int days = 31;
const int rowsPerDay = 24 * 60;

// `baselineMs` is in milliseconds while `ns` is in nanoseconds. At its default of 0 the ratio is
// left out, which also keeps the division off zero.
void report(const char *what, qint64 ns, double baselineMs = 0)
{
    const double ms = ns / 1e6;
    out << QString::asprintf("%-44s %9.1f ms", what, ms);
    if (baselineMs > 0)
        out << QString::asprintf("   x%.2f of the baseline", ms / baselineMs);
    out << "\n";
    out.flush();
}

// A row a minute from the first day's midnight on, written ten seconds after its reading.
bool storeNodeLog(int channel, const QDate &first)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QDateTime start(first, QTime(0, 0));
    int id = 0;
    // 44 640 rows go in as 45 statements, the last with 640 rows. Six bound values a row make at
    // most 6000 placeholders a statement, well under the 65 535 a prepared statement may have.
    for (int chunk = 0; chunk < days * rowsPerDay; chunk += 1000) {
        QStringList marks;
        QVariantList bound;
        for (int i = chunk; i < qMin(chunk + 1000, days * rowsPerDay); ++i) {
            const QDateTime dt = start.addSecs(qint64(i) * 60);
            // The order of the marks follows the column list below, and the values bound for each
            // row must keep to it: newValue is the literal, so the last mark takes rssi.
            marks << QStringLiteral("(?, ?, ?, ?, ?, 2150, ?)");
            ++id;
            // The level runs 40, 77, 114, 71 and so on, staying within 40 to 119. As 37 and 80
            // share no factor, 80 rows in a row hit every level once, so the curve jumps
            // constantly instead of lying flat.
            bound << channel << id << id << dt << dt.addSecs(10) << 40 + (i * 37) % 80;
        }
        if (!mc.run(QStringLiteral("INSERT INTO logchannelvalues(objectID, id, logId, dt, "
                                   "dtWrite, newValue, rssi) VALUES ")
                        + marks.join(QLatin1Char(',')),
                    bound))
            return false;
    }
    return true;
}

// The plain parts: the bound SELECT, the points as the curve wants them, a plot painted.
qint64 plainRound(QwtPlot &plot, QwtPlotCurve &curve, int channel, const QDate &from,
                  const QDate &to, int *points)
{
    // Started before the connection is taken, so that its cost counts too.
    QElapsedTimer t;
    t.start();
    QVector<double> x;
    QVector<double> y;
    {
        ManagedConnection mc(QStringLiteral("default"));
        QSqlQuery q(mc.connection->database());
        // Rows are read once, in order, so Qt need not keep those already passed. It has to be set
        // before the query is executed.
        q.setForwardOnly(true);
        // The range is tested on dt but the plot's x is dtWrite: the last row, read at 23:59:00,
        // is drawn at 23:59:10, still inside the axis.
        q.prepare(QStringLiteral("SELECT dtWrite, rssi FROM logchannelvalues WHERE objectID = ? "
                                 "AND dt >= ? AND dt <= ?"));
        q.addBindValue(channel);
        q.addBindValue(
            QDateTime(from, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
        q.addBindValue(
            QDateTime(to, QTime(23, 59, 59)).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
        q.exec();
        while (q.next()) {
            x.append(double(q.value(0).toDateTime().toSecsSinceEpoch()));
            y.append(double(q.value(1).toInt()));
        }
    }
    curve.setSamples(x, y);
    plot.setAxisScale(QwtPlot::xBottom, double(QDateTime(from, QTime(0, 0)).toSecsSinceEpoch()),
                      double(QDateTime(to, QTime(23, 59, 59)).toSecsSinceEpoch()));
    plot.replot();
    // Paints at once instead of leaving it to the event loop, where it would fall outside the
    // measured time.
    plot.canvas()->repaint();
    *points = x.size();
    return t.nsecsElapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    // Must come before the application object, which picks its platform plugin when constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    // Text that is not a number converts to 0 and so gives one round.
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    // Declared before the database, so it is destroyed after it.
    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchrssi"), server.credentials());
    // The order matters: each step builds on the one before, and the first failure stops the
    // chain.
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    DBConnector::instance()->setConnected(true);
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    AdminUser::instance()->login(QStringLiteral("00000"));

    auto *channel
        = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    if (!channel) {
        out << "cannot make a channel\n";
        return 1;
    }
    channel->setName(QStringLiteral("Узел 1"));
    const QDate first(2025, 1, 1);
    // Both ends count: 1 January plus 30 days is 31 January.
    const QDate last = first.addDays(days - 1);
    if (!storeNodeLog(channel->getId(), first)) {
        out << "cannot store the node log\n";
        return 1;
    }
    out << QString::asprintf("%d node-log rows of one channel over %d days, best of %d rounds\n",
                             days * rowsPerDay, days, rounds);

    BaseChannelDialog page;
    page.setChannel(channel);
    page.show();
    page.openRssiGraph();
    RssiGraphDialog *graph = page.rssiGraphWindow();
    graph->resize(800, 500);
    graph->findChild<QDateEdit *>(QStringLiteral("dtFrom"))->setDate(first);
    graph->findChild<QDateEdit *>(QStringLiteral("dtTo"))->setDate(last);
    auto *build = graph->findChild<QPushButton *>(QStringLiteral("btnSelectNewRssiDataTime"));
    // Lets pending layout and paint events run first, so that the plot size copied below is the
    // one shown.
    QCoreApplication::processEvents();

    QwtPlot plain;
    plain.resize(graph->plot()->size());
    // Fixed to hold every stored level, 40 to 119.
    plain.setAxisScale(QwtPlot::yLeft, 40, 120);
    plain.show();
    // Declared after the plot so that it is destroyed first: a plot deletes the items still
    // attached to it, and this one lives on the stack.
    QwtPlotCurve plainCurve;
    plainCurve.attach(&plain);
    QCoreApplication::processEvents();

    qint64 bestWindow = -1;
    qint64 bestPlain = -1;
    int drawn = 0;
    int selected = 0;
    for (int round = 0; round < rounds; ++round) {
        // Side by side in each round, so that both see the same server and caches.
        bestPlain = std::min<qint64>(
            bestPlain < 0 ? LLONG_MAX : bestPlain,
            plainRound(plain, plainCurve, channel->getId(), first, last, &selected));
        QElapsedTimer t;
        t.start();
        // No events are processed between the press and the end of the timing, so the curve must
        // be filled within the click itself for the point count below to match.
        build->click();
        graph->plot()->canvas()->repaint();
        const qint64 ns = t.nsecsElapsed();
        bestWindow = bestWindow < 0 ? ns : std::min(bestWindow, ns);
        drawn = int(graph->curve()->dataSize());
    }
    // Times count only if both sides handled all 44 640 rows; the counts are those of the last
    // round.
    if (drawn != days * rowsPerDay || selected != drawn) {
        out << "drawn " << drawn << " points, selected " << selected << "\n";
        return 1;
    }
    report("  bound SELECT + plain curve, replot, paint", bestPlain);
    report("press to drawn, 31 days", bestWindow, bestPlain / 1e6);
    return 0;
}
