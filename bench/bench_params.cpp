// Cost of one accepted parameter change on the GUI thread:
//  - the full change path of a stored parameter (history row through the pooled
//    connection, "PropertyChange" broadcast into a counting sink, the owner's change timer);
//  - the same path with storeInDb cleared (no row), which is the path's own overhead;
//  - saveOptionValueToDB alone, the floor that the database sets;
//  - a user's change (setValueByUser), which also queues the journal entry.
// Usage: bench_params [changes]   (default 5000)

#include "base/clock.h"
#include "db/objectstore.h"
#include "events/logprocessor.h"
#include "model/dbparamwithname.h"
#include "model/idbparamcontainer.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testdb.h"
#include "users/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

VELTO_PARAM_CLASS(BenchValue, int, "bench.value", "Значение для замера");

class BenchOwner : public IDBParamContainer
{
public:
    const QString &getTypeName() const override { return type; }
    const QString &getCaption() const override { return type; }
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return 0; }

private:
    QString type = QStringLiteral("bench");
};

QTextStream out(stdout);

void report(const char *what, int changes, qint64 ns, double baselineUs = 0)
{
    const double us = changes > 0 ? ns / 1000.0 / changes : 0;
    out << QString::asprintf("%-52s %7d changes %9.2f us/change", what, changes, us);
    if (baselineUs > 0)
        out << QString::asprintf("   x%.2f", us / baselineUs);
    out << "\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does, so that the local-time conversions cost what they cost there.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int changes = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchparams"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)
        || !insertObjectRow(db, 1, "bench")) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    BenchValue::registerDefault(0);
    const int optionId = insertOptionName(db, "bench.value", "Значение для замера");
    IDBParam::setOptionId(QStringLiteral("bench.value"), optionId);

    long broadcasts = 0;
    IPollServerCommand::setSendSink(
        [&broadcasts](const QVariantMap &, SPollServerClient *) { ++broadcasts; });
    long journaled = 0;
    QObject::connect(
        &logProcessor, &LogProcessor::sigAddLog,
        [&journaled](int, QString, QJsonObject, int, QString, void *) { ++journaled; });

    // A logged-in user, as on a working station: the journal records its session.
    Session::setCurrent(Session::create(nullptr, QStringLiteral("127.0.0.1"),
                                        QDateTime::currentDateTime(), QDateTime(), 1));

    BenchOwner owner;
    owner.setId(1);
    BenchValue param(0);
    owner.addParam(&param);
    QElapsedTimer t;

    t.start();
    for (int i = 1; i <= changes; ++i)
        saveOptionValueToDB(1, optionId, QString::number(i));
    const qint64 rowOnly = t.nsecsElapsed();
    const double rowUs = rowOnly / 1000.0 / changes;
    report("saveOptionValueToDB alone", changes, rowOnly);

    t.start();
    for (int i = 1; i <= changes; ++i)
        param.setValue(param.value + 1);
    report("setValue, full change path with history row", changes, t.nsecsElapsed(), rowUs);

    param.storeInDb = false;
    t.start();
    for (int i = 1; i <= changes; ++i)
        param.setValue(param.value + 1);
    report("setValue, change path without history row", changes, t.nsecsElapsed());
    param.storeInDb = true;

    t.start();
    for (int i = 1; i <= changes; ++i)
        param.setValueByUser(param.value + 1);
    report("setValueByUser, with history row and journal entry", changes, t.nsecsElapsed(), rowUs);

    t.start();
    for (int i = 1; i <= changes; ++i)
        param.setValue(param.value);
    report("setValue of the current value (no change)", changes, t.nsecsElapsed());

    const int rows = db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM options"))
                         .value(0)
                         .value(QStringLiteral("n"))
                         .toInt();
    out << "history rows " << rows << ", broadcasts " << broadcasts << ", journal entries "
        << journaled << "\n";
    IPollServerCommand::setSendSink({});
    server.stop();
    return rows == 3 * changes && broadcasts == 3 * changes && journaled == changes ? 0 : 2;
}
