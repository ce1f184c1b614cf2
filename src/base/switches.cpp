/*
 * Turns the command-line arguments into program-wide values and a StartupSwitches result.
 * readSwitches() restores the defaults, then walks the arguments once and matches each by its
 * beginning, so a later switch overrides an earlier one that sets the same value. Numbers go
 * through parseNumber() and are then clamped or refused, depending on the switch. The values are
 * plain variables without locking, so reading has to be over before other threads use them.
 */
#include "base/switches.h"
#include "base/channelcleanupswitch.h"

#include "base/debuglog.h"
#include "base/programdir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <limits>

bool importAllData = false;
quint8 debugLogLevel = 0;
bool showAllUsers = false;
bool fixDbVersion = false;
bool noPushMessages = false;
bool msSqlPortInServer = false;
bool resetAdminPassword = false;
bool removeDuplicateChannels = false;
bool removeChannelsWithoutDevice = false;
// The only boolean here that starts as true; "-nolog" turns it off.
bool journalEnabled = true;
bool noPollServer = false;
bool clientMode = false;
bool replaceOverlappingHistory = false;
bool emulateChannels = false;
int emulationPeriodSeconds = 3600;
int emulationWriteIntervalSeconds = 60;
bool exportSessions = false;
bool exportJournal = false;

namespace {

// A decimal integer: an optional sign and digits, nothing else. Values beyond the range
// of qint64 saturate, so a huge count is still "larger than the maximum".
struct Number
{
    bool ok = false;
    bool negative = false;
    qint64 value = 0;
};

// The result stays not ok for an empty text, a lone sign or any character that is not a digit,
// spaces included; callers must test ok before they use value.
Number parseNumber(const QString &text)
{
    Number n;
    int i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        n.negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return n;
    constexpr qint64 limit = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return n;
        const int digit = c.unicode() - '0';
        // Tests before multiplying, so the sum cannot overflow. With 922337203685477580 read so
        // far, a 7 still fits and gives exactly the limit, while an 8 saturates; once at the
        // limit, the value stays there. Negating the limit is safe too, as qint64 reaches one
        // further below zero.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    n.ok = true;
    n.value = n.negative ? -value : value;
    return n;
}

// Goes by the sign as written, not by the value: "+3" passes, "-0" does not.
bool isUnsigned(const Number &n)
{
    return n.ok && !n.negative;
}

int clampToInt(qint64 value, int low, int high)
{
    // Bounding comes before the narrowing, so a saturated qint64 becomes high instead of being cut
    // to its lower bits.
    return int(qBound<qint64>(low, value, high));
}

// Accepts zero and negative numbers. Larger ones are refused here, not clamped: 3000000000 does
// not fit.
bool fitsInt(const Number &n)
{
    return n.ok && n.value >= std::numeric_limits<int>::min()
        && n.value <= std::numeric_limits<int>::max();
}

void warn(const char *text)
{
    qWarning().noquote() << QString::fromUtf8(text);
}

// Runs after the default folder has been set. An argument that is not an existing folder cancels
// the import by clearing that default; it does not fall back to it.
void applyImportFolderArgument(const QString &arg, StartupSwitches &out)
{
    if (QFileInfo(arg).isDir()) {
        out.importFolder = arg;
    } else {
        qCDebug(logCategoryWarning).noquote() << QStringLiteral("Error path import, import cancel");
        out.importFolder.clear();
    }
}

} // namespace

// Repeats the initial values of the definitions above, so a changed default or a new switch has to
// be entered in both places. It lets readSwitches() run more than once in a process without values
// left over from the run before.
void resetSwitchValues()
{
    importAllData = false;
    debugLogLevel = 0;
    showAllUsers = false;
    fixDbVersion = false;
    noPushMessages = false;
    msSqlPortInServer = false;
    resetAdminPassword = false;
    removeDuplicateChannels = false;
    removeChannelsWithoutDevice = false;
    journalEnabled = true;
    noPollServer = false;
    clientMode = false;
    replaceOverlappingHistory = false;
    emulateChannels = false;
    emulationPeriodSeconds = 3600;
    emulationWriteIntervalSeconds = 60;
    exportSessions = false;
    exportJournal = false;
}

QStringList switchArguments(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

StartupSwitches readSwitches(const QStringList &arguments)
{
    resetSwitchValues();
    StartupSwitches out;
    bool folderExpected = false;

    for (const QString &arg : arguments) {
        // Holds for just the one argument after "-import". If the list ends there, the default
        // folder stands.
        if (folderExpected) {
            folderExpected = false;
            // A switch after "-import" keeps the default folder and is not read itself.
            if (!arg.startsWith(QLatin1Char('-')))
                applyImportFolderArgument(arg, out);
            continue;
        }

        // The switches are tested in this order; the first whose text begins the
        // argument decides, and what follows the text is its value.
        auto is = [&arg](const char *name) {
            // The comparison is case-sensitive and looks at the beginning only, so "-nologs" acts
            // as "-nolog". A new switch whose text begins with that of an existing one must be
            // tested before it.
            return arg.startsWith(QLatin1String(name));
        };
        auto valueOf = [&arg](const char *name) {
            return arg.mid(int(qstrlen(name)));
        };

        if (is("-ini=")) {
            // The settings store takes its file name from the application name at its first use,
            // so this has to happen before the store is opened.
            QCoreApplication::setApplicationName(valueOf("-ini="));
        } else if (is("-import")) {
            // "-importall" also begins with "-import" and so lands in this branch; it differs only
            // in setting this flag.
            if (arg.startsWith(QLatin1String("-importall")))
                importAllData = true;
            out.importFolder = pathOrProgramDir(programDirPath()) + QStringLiteral("/AllData");
            folderExpected = true;
        } else if (is("-dbg") || is("-gdb")) {
            out.debugMode = true;
        } else if (is("-v=")) {
            const Number n = parseNumber(valueOf("-v="));
            if (isUnsigned(n)) {
                // The minimum is taken before the cast: "-v=256" gives 3, where a bare cast to
                // quint8 would give 0.
                debugLogLevel = quint8(qMin<qint64>(n.value, 3));
            } else {
                debugLogLevel = 0;
                warn("Error argument -v Example -v=3 (0..3)");
            }
        } else if (is("-ausers")) {
            showAllUsers = true;
        } else if (is("-fixdbver")) {
            fixDbVersion = true;
        } else if (is("-nopush")) {
            noPushMessages = true;
        } else if (is("-msc")) {
            msSqlPortInServer = true;
        } else if (is("-rsp")) {
            resetAdminPassword = true;
        } else if (is("-ses=")) {
            const Number n = parseNumber(valueOf("-ses="));
            if (n.ok) {
                // A number out of range is clamped without a message: "-ses=5" gives 10 and
                // "-ses=99999" gives 10000. Only text that is not a number gets the warning and
                // 400.
                out.sessionCount = clampToInt(n.value, 10, 10000);
            } else {
                out.sessionCount = 400;
                warn("Error argument -ses. Example -ses=400");
            }
        } else if (is("-clnd=")) {
            const Number n = parseNumber(valueOf("-clnd="));
            if (!isUnsigned(n))
                warn("Error argument -clnd= Example -clnd=1 (1..2)");
            else if (n.value == 1)
                removeDuplicateChannels = true;
            else if (n.value == 2)
                removeChannelsWithoutDevice = true;
        } else if (is("-nolog")) {
            journalEnabled = false;
        } else if (is("-nosrv")) {
            noPollServer = true;
        } else if (is("-client")) {
            // A client mirrors the serving workstation's objects, its poll server among them:
            // listening with those settings would be a second server on the same values.
            clientMode = true;
            noPollServer = true;
        } else if (is("-delay=")) {
            const Number n = parseNumber(valueOf("-delay="));
            if (n.ok) {
                // Negative numbers are accepted and clamped: "-delay=-5" gives 0, "-delay=999"
                // gives 300.
                out.startDelay = clampToInt(n.value, 0, 300);
            } else {
                out.startDelay = 0;
                warn("Error argument -delay: Delay=0..300. Example: -delay=10");
            }
        } else if (is("-risd")) {
            replaceOverlappingHistory = true;
        } else if (is("-chemul")) {
            emulateChannels = true;
        } else if (is("-premul=")) {
            const Number n = parseNumber(valueOf("-premul="));
            // A refused value leaves the period as it was, 3600 unless an earlier "-premul=" set
            // it. "-inemul=" below works the same way with its 60.
            if (fitsInt(n)) {
                emulationPeriodSeconds = int(n.value);
                qCDebug(logCategoryWarning).noquote()
                    << QStringLiteral("Period generate new Value channel = %1").arg(n.value);
            } else {
                qCDebug(logCategoryWarning).noquote()
                    << QStringLiteral("Period generate new Value channel -ERROR VALUE!!!");
            }
        } else if (is("-inemul=")) {
            const Number n = parseNumber(valueOf("-inemul="));
            if (fitsInt(n)) {
                emulationWriteIntervalSeconds = int(n.value);
                qCDebug(logCategoryWarning).noquote()
                    << QStringLiteral("Interval write to DB new Value channel = %1").arg(n.value);
            } else {
                qCDebug(logCategoryWarning).noquote()
                    << QStringLiteral("ERROR!!! Interval write to DB new Value channel");
            }
        } else if (is("-exses")) {
            exportSessions = true;
        } else if (is("-exlog")) {
            exportJournal = true;
        }
    }
    return out;
}

// The modes are the numbers of "-clnd="; any other mode counts as not chosen.
bool channelCleanupChosen(int mode)
{
    return mode == 1 ? removeDuplicateChannels : mode == 2 ? removeChannelsWithoutDevice : false;
}
