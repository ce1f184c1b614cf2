/*
 * Loads the installation's secrets from an ini file at first use, or generates and writes them
 * when there is none, and keeps them in one store shared by the whole process. The getters go
 * through withStore, which calls load while the store is not loaded and writes the log line it
 * returns once the lock is released. load parses the text, checks the form of the values and only
 * then publishes them; a failure leaves default values, a state and a problem text. setValues
 * installs checked values without touching the file, and reload makes the file count again.
 */
#include "base/deploymentsecrets.h"

#include "base/debuglog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const char envName[] = "VELTONIMAR_DEPLOYMENT";
const char groupName[] = "Deployment";
const char keyPepper[] = "pepper";
const char keySeed[] = "scramblerSeed";
const char keyPassword[] = "defaultPassword";
const char keyCode[] = "specialAdminCode";
const char keyModem[] = "modemKey";

constexpr int pepperLength = 22;
constexpr int defaultPasswordLength = 5;
constexpr int specialCodeLength = 6;
constexpr int modemKeyLength = 16; // bytes; 32 hexadecimal digits in the file
constexpr qint64 largestPlausibleFile = 64 * 1024;

const QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit as well, or its owner could not open the files inside.
const QFileDevice::Permissions ownerOnlyFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// If the file has one of these bits, load may return a warning, but the state stays Loaded.
const QFileDevice::Permissions othersAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
    | QFileDevice::ExeOther;

// The other fields are read and written with mutex held. loaded says that an attempt was made, not
// that it succeeded; state tells the outcome.
struct Store
{
    QMutex mutex;
    bool loaded = false;
    DeploymentSecrets::State state = DeploymentSecrets::State::Invalid;
    DeploymentSecrets::Values values;
    QString problem;
};

Store &store()
{
    // Built at the first call, so it does not depend on the order in which other statics are
    // constructed.
    static Store s;
    return s;
}

// A log line for the operator: it names the file, never a value.
struct LogLine
{
    enum Kind { None, Info, Warning, Critical } kind = None;
    QString text;
};

void writeLogLine(const LogLine &line)
{
    if (line.kind == LogLine::None)
        return;
    // Type 1 is the "System" log, and the default level 0 passes whatever log level is set.
    writeDebugLogByType(line.text, 1);
    switch (line.kind) {
    case LogLine::Info:
        qCDebug(logCategoryInfo()).noquote() << line.text;
        break;
    case LogLine::Warning:
        qCDebug(logCategoryWarning()).noquote() << line.text;
        break;
    default:
        qCDebug(logCategoryCritical()).noquote() << line.text;
        break;
    }
}

bool isAsciiAlnum(QChar c)
{
    // Compared by code, because QChar's own letter tests would also accept other alphabets.
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isCyrillicCapital(QChar c)
{
    // The capitals А to Я lie together at 0410 to 042F; Ё stands apart at 0401.
    const ushort u = c.unicode();
    return (u >= 0x0410 && u <= 0x042F) || u == 0x0401;
}

bool isDecimalDigits(const QString &text, int length)
{
    if (text.size() != length)
        return false;
    for (QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    return true;
}

bool isValidPepper(const QString &pepper)
{
    // size() counts UTF-16 units, and a Cyrillic capital takes one. A valid pepper is therefore 21
    // ASCII letters or digits and exactly one Cyrillic capital, at any position.
    if (pepper.size() != pepperLength)
        return false;
    int cyrillic = 0;
    for (QChar c : pepper) {
        if (isCyrillicCapital(c))
            ++cyrillic;
        else if (!isAsciiAlnum(c))
            return false;
    }
    return cyrillic == 1;
}

// The first key, in the order of the file, whose value has not the required form.
const char *firstBadKey(const DeploymentSecrets::Values &values, bool seedOk)
{
    if (!isValidPepper(values.pepper))
        return keyPepper;
    // The caller reports on the seed, since a number already converted no longer shows whether its
    // text was well formed.
    if (!seedOk)
        return keySeed;
    if (!isDecimalDigits(values.defaultPassword, defaultPasswordLength))
        return keyPassword;
    if (!isDecimalDigits(values.specialAdminCode, specialCodeLength))
        return keyCode;
    // An empty modem key is accepted, as the key is optional. load calls this before it has parsed
    // that key, so a malformed one in the file leads to a warning there and not to the state
    // Invalid.
    if (!values.modemKey.isEmpty() && values.modemKey.size() != modemKeyLength)
        return keyModem;
    return nullptr;
}

QString malformedKey(const char *key)
{
    return QStringLiteral("key \"%1\" is missing or malformed").arg(QLatin1String(key));
}

QChar randomAlnum(QRandomGenerator *random)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The bound is exclusive: 0 to 61 covers the 10 digits and 52 letters but not the closing zero
    // byte.
    return QLatin1Char(alphabet[random->bounded(62)]);
}

QString randomDigits(QRandomGenerator *random, int length)
{
    // Kept as text, so leading zeros survive and the length stays what isDecimalDigits asks for.
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(char('0' + random->bounded(10))));
    return out;
}

QString unquoted(QString value)
{
    // Spaces outside the quotes go, spaces inside stay: " 12345 " in quotes keeps 7 characters and
    // then fails the check for 5 digits. A single quote character alone is left as it is.
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Reads the keys of the group "Deployment" (names regardless of letter case). A key given
// twice makes the file ambiguous and therefore invalid.
bool parseIni(const QByteArray &content, QMap<QString, QString> *keys, QString *problem)
{
    // iniContent writes UTF-8, and the pepper's Cyrillic letter survives only if it is read the
    // same way.
    const QString text = QString::fromUtf8(content);
    bool inGroup = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // This also removes the CR of a CRLF line end, but not a byte order mark, which would hide
        // a "[" or ";" behind it.
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Decided anew at each header: keys of other groups are passed over, and a second
            // "Deployment" section continues the first, so duplicates are found across both.
            inGroup = line.mid(1, line.size() - 2)
                          .trimmed()
                          .compare(QLatin1String(groupName), Qt::CaseInsensitive)
                == 0;
            continue;
        }
        if (!inGroup)
            continue;
        // The first "=" divides the line, so a value may hold more of them. A line without one, or
        // with nothing before it, is skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // Lower case makes spellings such as Pepper and pepper count as duplicates; load must look
        // the names up in lower case too.
        const QString key = line.left(eq).trimmed().toLower();
        if (keys->contains(key)) {
            // Only our own key names reach the log: an unknown one might be a pasted secret.
            for (const char *known : {keyPepper, keySeed, keyPassword, keyCode, keyModem}) {
                if (key == QString::fromLatin1(known).toLower()) {
                    *problem
                        = QStringLiteral("key \"%1\" is given twice").arg(QLatin1String(known));
                    return false;
                }
            }
            // A repeated unknown key does not fail the file; its first value stays in the map,
            // where load does not look for it.
            continue;
        }
        keys->insert(key, unquoted(line.mid(eq + 1)));
    }
    return true;
}

bool parseSeed(const QString &text, quint16 *seed)
{
    // Five digits at most keep toUInt from overflowing. 65535 is the largest seed: 65536 passes
    // the length and digit checks and is refused by the range check below.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    const uint value = text.toUInt();
    if (value > 0xFFFF)
        return false;
    *seed = quint16(value);
    return true;
}

// 32 hexadecimal digits, in either case, give the 16 key bytes; anything else gives none.
bool parseModemKey(const QString &text, QByteArray *key)
{
    if (text.size() != 2 * modemKeyLength)
        return false;
    // QByteArray::fromHex skips characters that are not hexadecimal, so without this check a
    // mistyped key would silently become a shorter one.
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    *key = QByteArray::fromHex(text.toLatin1());
    return true;
}

QByteArray iniContent(const DeploymentSecrets::Values &v)
{
    // What is written here must pass parseIni and firstBadKey at the next start. The explanations
    // begin with ";" for that reason, and so does the modem key's line, which has no effect until
    // someone fills it in and removes the sign.
    QString text;
    text += QStringLiteral("; Secrets of this Veltonimar installation. Every workstation that "
                           "uses the same database\n"
                           "; needs the same values. Keep this file readable by its owner only.\n"
                           "; A changed pepper makes every stored password unusable.\n");
    text += QStringLiteral("[%1]\n").arg(QLatin1String(groupName));
    text += QStringLiteral("%1=%2\n").arg(QLatin1String(keyPepper), v.pepper);
    text += QStringLiteral("%1=%2\n").arg(QLatin1String(keySeed)).arg(v.scramblerSeed);
    text += QStringLiteral("%1=%2\n").arg(QLatin1String(keyPassword), v.defaultPassword);
    text += QStringLiteral("%1=%2\n").arg(QLatin1String(keyCode), v.specialAdminCode);
    // The modem key is never generated: it must equal the one programmed into the modems.
    text += QStringLiteral("; The key of the GSM modems, as programmed into them, in 32 "
                           "hexadecimal digits:\n"
                           "; %1=\n")
                .arg(QLatin1String(keyModem));
    return text.toUtf8();
}

bool isDefaultLocation(const QString &path)
{
    return qEnvironmentVariableIsEmpty(envName) && path == DeploymentSecrets::filePath();
}

// Writes a new file without ever replacing one: the data goes to an owner-only temporary
// file in the same folder, which is then renamed; the rename refuses an existing target.
bool writeNewFile(const QString &path, const QByteArray &content, QString *error,
                  bool *someoneElseWrote)
{
    *someoneElseWrote = false;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QDir dir(folder);
    if (!dir.exists()) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("its folder cannot be made");
            return false;
        }
        QFile::setPermissions(folder, ownerOnlyFolder);
    } else if (isDefaultLocation(path)) {
        // An existing folder is narrowed to its owner only at the default location; one chosen
        // through the environment variable keeps its permissions, as other programs may use it.
        QFile::setPermissions(folder, ownerOnlyFolder);
    }
    // The same folder means the same file system, so the rename need not copy. On the early
    // returns below, the destructor of temp removes the temporary file.
    QTemporaryFile temp(folder + QStringLiteral("/.deployment-XXXXXX"));
    if (!temp.open()) {
        *error = temp.errorString();
        return false;
    }
    // Done before the write, so that the content does not sit in the file under wider permissions.
    temp.setPermissions(ownerOnlyFile);
    // flush only hands Qt's buffer to the system; on Unix the fsync below asks for it to reach the
    // disk before the file gets its final name. A short write, as on a full disk, ends here.
    if (temp.write(content) != content.size() || !temp.flush()) {
        *error = temp.errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    ::fsync(temp.handle());
#endif
    if (!temp.rename(path)) {
        // A target that exists now appeared after load looked for it. That is no error: load goes
        // on to read that file.
        if (QFileInfo::exists(path)) {
            *someoneElseWrote = true;
        } else {
            *error = temp.errorString();
        }
        return false;
    }
    // After the rename temp stands for the final file, and its destructor would delete the secrets
    // just written.
    temp.setAutoRemove(false);
    return true;
}

// Loads into s; called with s.mutex held. Logs nothing itself, returns the line to log.
LogLine load(Store &s)
{
    // Set whatever the outcome, so a failure is kept as well and the file is not tried again with
    // each getter.
    s.loaded = true;
    s.values = DeploymentSecrets::Values();
    s.problem.clear();
    const QString path = DeploymentSecrets::filePath();
    const QFileInfo info(path);

    // exists() follows links and is false for one whose target is missing. Such a link counts as
    // present, so nothing is generated and the read below reports the failure.
    if (!info.exists() && !info.isSymLink()) {
        DeploymentSecrets::Values fresh = DeploymentSecrets::generateValues();
        QString error;
        bool someoneElseWrote = false;
        // Fresh values count only once they are on disk. Passwords stored with a pepper that was
        // not saved would stop matching after a restart.
        if (writeNewFile(path, iniContent(fresh), &error, &someoneElseWrote)) {
            s.values = fresh;
            s.state = DeploymentSecrets::State::Generated;
            return {LogLine::Info,
                    QStringLiteral("Deployment secrets were created in \"%1\"; the default "
                                   "administrator password can be read there")
                        .arg(QDir::toNativeSeparators(path))};
        }
        if (!someoneElseWrote) {
            s.state = DeploymentSecrets::State::NotWritten;
            s.problem = QStringLiteral("Deployment secrets file \"%1\" cannot be written: %2")
                            .arg(QDir::toNativeSeparators(path), error);
            return {LogLine::Critical, s.problem};
        }
        // Another process made it meanwhile: read theirs.
    }

    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    QByteArray content;
    bool readOk = opened;
    if (opened) {
        // Checked before reading, so a wrong path to some huge file does not fill the memory:
        // 65536 bytes are still read, 65537 are not.
        if (file.size() > largestPlausibleFile) {
            readOk = false;
        } else {
            content = file.readAll();
            // readAll has no failure result of its own; what it returns may be cut short, and only
            // error() tells.
            readOk = file.error() == QFileDevice::NoError;
        }
    }
    if (!readOk) {
        s.state = DeploymentSecrets::State::Unreadable;
        s.problem = QStringLiteral("Deployment secrets file \"%1\" cannot be read (%2); it is left "
                                   "unchanged and no password can be checked until it is fixed")
                        .arg(QDir::toNativeSeparators(path),
                             opened ? QStringLiteral("too large") : file.errorString());
        return {LogLine::Critical, s.problem};
    }

    QMap<QString, QString> keys;
    QString why;
    DeploymentSecrets::Values v;
    bool ok = parseIni(content, &keys, &why);
    if (ok) {
        // A missing key gives an empty string, which firstBadKey refuses just like a malformed
        // value.
        v.pepper = keys.value(QString::fromLatin1(keyPepper).toLower());
        v.defaultPassword = keys.value(QString::fromLatin1(keyPassword).toLower());
        v.specialAdminCode = keys.value(QString::fromLatin1(keyCode).toLower());
        const QString seedKey = QString::fromLatin1(keySeed).toLower();
        const bool seedOk
            = keys.contains(seedKey) && parseSeed(keys.value(seedKey), &v.scramblerSeed);
        if (const char *bad = firstBadKey(v, seedOk)) {
            ok = false;
            why = malformedKey(bad);
        }
    }
    if (!ok) {
        s.state = DeploymentSecrets::State::Invalid;
        s.problem = QStringLiteral("Deployment secrets file \"%1\" is not valid: %2; it is left "
                                   "unchanged and no password can be checked until it is fixed")
                        .arg(QDir::toNativeSeparators(path), why);
        return {LogLine::Critical, s.problem};
    }

    const QString modemKeyName = QString::fromLatin1(keyModem).toLower();
    const QString modemKeyText = keys.value(modemKeyName);
    // A missing or empty key is no mistake. In each of these cases v.modemKey stays empty and the
    // other values remain usable.
    const bool modemKeyBad = !modemKeyText.isEmpty() && !parseModemKey(modemKeyText, &v.modemKey);

    // Published only now, after the required keys have passed, so the store does not hold half of
    // a bad file.
    s.values = v;
    s.state = DeploymentSecrets::State::Loaded;
    // load returns a single line, so this warning comes before the one on permissions, which shows
    // only once the key is put right.
    if (modemKeyBad) {
        return {LogLine::Warning,
                QStringLiteral("Deployment secrets file \"%1\": key \"%2\" is malformed (32 "
                               "hexadecimal digits expected); GSM modems are refused until it "
                               "is fixed")
                    .arg(QDir::toNativeSeparators(path), QLatin1String(keyModem))};
    }
    if (QFile::permissions(path) & othersAccess) {
        return {LogLine::Warning,
                QStringLiteral("Deployment secrets file \"%1\" can be read by other users; it "
                               "should be readable by its owner only")
                    .arg(QDir::toNativeSeparators(path))};
    }
    return {};
}

// Runs f on the loaded store; loads first when needed, logging after the lock is released.
template<typename F> auto withStore(F f) -> decltype(f(store()))
{
    // f runs with the mutex held and must not call a getter: QMutex is not recursive, and the
    // thread would wait for itself.
    Store &s = store();
    LogLine line;
    QMutexLocker lock(&s.mutex);
    if (!s.loaded)
        line = load(s);
    auto result = f(s);
    // The result is already taken, so the log, which has a lock of its own and reads the settings,
    // is written without holding up other users of the store.
    lock.unlock();
    writeLogLine(line);
    return result;
}

bool isValidState(DeploymentSecrets::State state)
{
    // The states in which the store holds checked values; in the others they are defaults and
    // problem() gives the reason.
    return state == DeploymentSecrets::State::Loaded || state == DeploymentSecrets::State::Generated
        || state == DeploymentSecrets::State::Installed;
}

} // namespace

QString DeploymentSecrets::filePath()
{
    // Read again at each call, so a changed variable takes effect with the next reload. An empty
    // variable counts as not set.
    const QString fromEnv = qEnvironmentVariable(envName);
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/KorvathWorks/deployment.ini");
}

bool DeploymentSecrets::isValid()
{
    return withStore([](Store &s) { return isValidState(s.state); });
}

DeploymentSecrets::State DeploymentSecrets::state()
{
    return withStore([](Store &s) { return s.state; });
}

QString DeploymentSecrets::problem()
{
    // Empty after a load that only warned: a malformed modem key shows in the log and as an empty
    // modemKey(), not here.
    return withStore([](Store &s) { return s.problem; });
}

DeploymentSecrets::Values DeploymentSecrets::values()
{
    // A copy of the whole set under one lock. Values that must belong together should come from
    // one call, since a reload may fall between two single getters. After a failed load the pepper
    // is empty, so check isValid() first.
    return withStore([](Store &s) { return s.values; });
}

QString DeploymentSecrets::pepper()
{
    return values().pepper;
}

quint16 DeploymentSecrets::scramblerSeed()
{
    return values().scramblerSeed;
}

QString DeploymentSecrets::defaultPassword()
{
    return values().defaultPassword;
}

QString DeploymentSecrets::specialAdminCode()
{
    return values().specialAdminCode;
}

QByteArray DeploymentSecrets::modemKey()
{
    return values().modemKey;
}

bool DeploymentSecrets::reload()
{
    {
        // The block ends the lock before isValid() takes the same mutex again; without it this
        // thread would block itself.
        QMutexLocker lock(&store().mutex);
        store().loaded = false;
    }
    // This call does the loading, unless another thread's getter has done so in between. Values
    // installed by setValues are replaced, and a missing file is created.
    return isValid();
}

bool DeploymentSecrets::setValues(const Values &values)
{
    // Refused values leave the store as it was.
    if (!valuesAreValid(values))
        return false;
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    // Without this the next getter would call load and overwrite the installed values with those
    // of the file.
    s.loaded = true;
    s.values = values;
    s.state = State::Installed;
    s.problem.clear();
    return true;
}

bool DeploymentSecrets::valuesAreValid(const Values &values, QString *problem)
{
    // Every quint16 is a valid seed; only its text in the file can be wrong, hence true. problem
    // is written only when a key fails.
    const char *bad = firstBadKey(values, true);
    if (bad && problem)
        *problem = malformedKey(bad);
    return !bad;
}

DeploymentSecrets::Values DeploymentSecrets::generateValues()
{
    // The operating system's random source, not a seeded generator whose sequence could be
    // repeated.
    QRandomGenerator *random = QRandomGenerator::system();
    Values v;
    // One position drawn beforehand gives exactly one Cyrillic letter, as isValidPepper demands.
    const int cyrillicAt = random->bounded(pepperLength);
    for (int i = 0; i < pepperLength; ++i) {
        // bounded(32) gives 0 to 31, hence 0410 to 042F: Ё is accepted in a file but not
        // generated.
        if (i == cyrillicAt)
            v.pepper.append(QChar(ushort(0x0410 + random->bounded(32))));
        else
            v.pepper.append(randomAlnum(random));
    }
    // The bound is exclusive, so the full range 0 to 65535 can occur.
    v.scramblerSeed = quint16(random->bounded(0x10000));
    v.defaultPassword = randomDigits(random, defaultPasswordLength);
    v.specialAdminCode = randomDigits(random, specialCodeLength);
    return v;
}
