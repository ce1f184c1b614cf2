// The configuration report of a large workstation: 500 devices of 8 sensors each and 50 users
// with their 15 rights, composed and written in one pass, against one QFile write of the
// same text (the floor any report has to pay). The texts have the shape the application
// gives them. Goal: the report within x1.5 of the write (medians of the rounds).
// Usage: bench_configreport [devices] [users] [rounds]   (default 500 50 20)

#include "benchgoals.h"
#include "setup/configurationreport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QTextStream out(stdout);

// Makes 17 lines per user: the name, 15 rights and a blank line. One more line break ends the
// text, so 50 users give 851 lines. Even right numbers are denied and odd ones allowed, which
// mixes both wordings.
QString userRights(int users)
{
    QString text;
    for (int user = 1; user <= users; ++user) {
        text += QStringLiteral("Оператор %1\n").arg(user);
        for (int right = 0; right < 15; ++right)
            text += QStringLiteral("     Право номер %1 - %2\n")
                        .arg(right)
                        .arg(right % 2 ? QStringLiteral("Разрешено") : QStringLiteral("Запрещено"));
        text += QLatin1Char('\n');
    }
    return text + QLatin1Char('\n');
}

// Returns one string per device, each of ten lines: a row of stars, the device line and eight
// sensor lines.
QStringList deviceInfos(int devices)
{
    QStringList infos;
    infos.reserve(devices);
    for (int device = 1; device <= devices; ++device) {
        QString info = QStringLiteral("**************************\n");
        // The address stays within 1 to 247: device 246 gets 247, device 247 wraps to 1 and device
        // 500 gets 7. The line number runs from 0 to 6 in the same way.
        info += QStringLiteral("Прибор: Склад %1; Адрес: %2; Соединение: Линия %3; Состояние: "
                               "Включен\n")
                    .arg(device)
                    .arg(device % 247 + 1)
                    .arg(device % 7);
        for (int channel = 1; channel <= 8; ++channel)
            info += QStringLiteral("     Датчик %1.%2: Температура; Серийный номер: 0A1B2C3D%3; "
                                   "Пороги: -20.00/45.00\n")
                        .arg(device)
                        .arg(channel)
                        .arg(channel);
        infos.append(info);
    }
    return infos;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int devices = args.size() > 1 ? args.at(1).toInt() : 500;
    const int users = args.size() > 2 ? args.at(2).toInt() : 50;
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 20;

    // Built once, before any timer starts, so that making the sample texts is not counted. The
    // callbacks below capture both by reference, so these two must stay alive as long as reports
    // are composed.
    const QString rights = userRights(users);
    const QStringList infos = deviceInfos(devices);
    ConfigurationReport::Texts texts;
    texts.version = [] {
        return QStringLiteral("Вельтонимар ЗРВ версия: 2.8.2\nПуть запуска: x ");
    };
    texts.status = [] {
        return QStringLiteral("Свободно памяти: 512\n");
    };
    texts.database = [] {
        return QStringLiteral("Тип базы данных: MySQL");
    };
    texts.userRights = [&rights] {
        return rights;
    };
    texts.graphs = [] {
        return QString();
    };
    texts.schemes = [] {
        return QString();
    };
    texts.devices = [&infos] {
        return infos;
    };
    // Has to come before the first compose(), so that the reference text and the timed reports are
    // made from the same callbacks.
    ConfigurationReport::setTexts(texts);

    // Both files lie in this directory, so the two sides write to the same file system; it is
    // removed with its contents when main returns.
    QTemporaryDir dir;
    const QString reportFile = dir.path() + QStringLiteral("/appReport.txt");
    const QString rawFile = dir.path() + QStringLiteral("/raw.txt");
    const QDateTime created = QDateTime::currentDateTime();
    // Composed outside the timer: the baseline pays only for the UTF-8 conversion and the write.
    // The fixed creation time gives each round's report the same date.
    const QString text = ConfigurationReport::compose(created);

    std::vector<qint64> reportNs;
    std::vector<qint64> rawNs;
    // Both sides are timed in each round, so a slow spell of the machine tends to touch both and
    // not just one.
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!ConfigurationReport::write(reportFile, ConfigurationReport::compose(created),
                                        &error)) {
            out << "report not written: " << error << Qt::endl;
            return 1;
        }
        reportNs.push_back(timer.nsecsElapsed());

        timer.restart();
        QFile raw(rawFile);
        if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        // The conversion to UTF-8 is inside the timed part. close() comes before the reading
        // because it passes on what QFile still holds in its buffer.
        raw.write(text.toUtf8());
        raw.close();
        rawNs.push_back(timer.nsecsElapsed());
    }
    const double reportMs = benchMedian(reportNs) / 1e6;
    const double rawMs = benchMedian(rawNs) / 1e6;
    out << "configuration report of " << devices << " devices x 8 sensors and " << users
        << " users (" << text.toUtf8().size() / 1024 << " KiB)" << Qt::endl;
    out << QStringLiteral("  report (compose + write): %1 ms").arg(reportMs, 0, 'f', 2) << Qt::endl;
    out << QStringLiteral("  one QFile write of the text: %1 ms").arg(rawMs, 0, 'f', 2) << Qt::endl;
    out << QStringLiteral("  ratio: %1 (medians of %2 rounds)")
               .arg(reportMs / rawMs, 0, 'f', 2)
               .arg(rounds)
        << Qt::endl;
    BenchGoals goals(out);
    // With a raw write of 2.00 ms, for example, the report may take up to 3.00 ms. The outcome
    // reaches the caller through the exit code.
    goals.expect(reportMs <= 1.5 * rawMs,
                 QStringLiteral("the report within x1.5 of one write of its text"));
    return goals.exitCode();
}
