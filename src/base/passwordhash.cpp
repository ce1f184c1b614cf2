/*
 * Makes and checks salts and turns a password with its salt into a digest. The generator and the
 * form check share the length limits and must agree on the alphabet.
 */
#include "base/passwordhash.h"

#include "base/deploymentsecrets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

constexpr int shortestSalt = 10;
constexpr int longestSalt = 49;

// Maps 0-9 to digits, 10-35 to "a"-"z" and 36-61 to "A"-"Z"; k must stay below 62.
QChar saltCharacter(int k)
{
    if (k < 10)
        return QLatin1Char(char('0' + k));
    if (k < 36)
        return QLatin1Char(char('a' + (k - 10)));
    return QLatin1Char(char('A' + (k - 36)));
}

} // namespace

QString hashPasswordDigest(const QString &password, const QString &salt)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(password.toUtf8());
    md5.addData(DeploymentSecrets::pepper().toUtf8());
    md5.addData(salt.toUtf8());
    return QString::fromLatin1(md5.result().toHex());
}

QString generateSaltText()
{
    QRandomGenerator *random = QRandomGenerator::system();
    // bounded() leaves out its upper limit, hence the + 1: 10 plus 0 to 39 gives 10 to 49.
    const int length = shortestSalt + random->bounded(longestSalt - shortestSalt + 1);
    QString salt;
    salt.reserve(length);
    for (int i = 0; i < length; ++i)
        salt.append(saltCharacter(random->bounded(62)));
    return salt;
}

bool isSaltText(const QString &salt)
{
    if (salt.size() < shortestSalt || salt.size() > longestSalt)
        return false;
    for (QChar c : salt) {
        const ushort u = c.unicode();
        // Compares plain ranges because QChar::isLetterOrNumber would also accept letters of other
        // alphabets.
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}
