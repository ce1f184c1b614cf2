#pragma once

#include <QString>
#include <QtGlobal>

// The secrets of one installation, equal on every workstation that shares the database:
// the pepper of the password digest, the seed of the text scrambler, the default password
// of the administrator and the special administrator code of the database-size reduction.
// Optionally also the key programmed into the GSM modems ("modemKey", 32 hexadecimal
// digits): it must equal the modems' key, so it is never generated; without it every modem
// that dials in is refused. A file without it is valid; a malformed one is reported (by key
// name) and treated as absent, so that logins keep working.
//
// They live in one owner-only INI file (0600, its folder 0700), the same for every
// configuration name: $VELTONIMAR_DEPLOYMENT when set, else
// "<user config folder>/KorvathWorks/deployment.ini". A missing file is created with fresh
// values from the system's cryptographic random source. A file that cannot be read or holds
// invalid values is reported and left alone (digests made with its pepper would be lost);
// the accessor then stays invalid and hands out empty values.
//
// Values are loaded at the first use. Thread-safe.
class DeploymentSecrets
{
public:
    struct Values
    {
        QString pepper; // 22 characters: Latin letters, digits and one Cyrillic capital letter
        quint16 scramblerSeed = 0;
        QString defaultPassword; // five decimal digits
        QString specialAdminCode; // six decimal digits
        QByteArray modemKey; // 16 bytes, or empty when the installation has none
    };

    enum class State {
        Loaded, // read from the file
        Generated, // the file was missing and has been written with fresh values
        Installed, // set through setValues (tests)
        Unreadable, // the file exists but cannot be read
        Invalid, // the file was read but a value is missing or malformed
        NotWritten, // the file was missing and could not be written
    };

    // The path of the installation file as it is now configured.
    static QString filePath();

    static bool isValid();
    static State state();
    // Why the secrets are not valid (names the file and the key, never a value).
    static QString problem();

    static QString pepper();
    static quint16 scramblerSeed();
    static QString defaultPassword();
    static QString specialAdminCode();
    // The 16 bytes of the GSM modem key; empty when the file has none (or a malformed one).
    // Never to be logged, shown or sent anywhere.
    static QByteArray modemKey();
    static Values values();

    // Forgets what was loaded or installed and reads (or creates) the file again.
    static bool reload();

    // Installs values without touching any file; false (and nothing changes) when they are
    // not valid.
    static bool setValues(const Values &values);

    // Whether the values have the required form; problem gets the name of the first bad key.
    static bool valuesAreValid(const Values &values, QString *problem = nullptr);

    // Fresh values from the system's cryptographic random source; never a modem key.
    static Values generateValues();
};
