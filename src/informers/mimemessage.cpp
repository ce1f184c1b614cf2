/*
 * Builds the complete MIME text of one mail as bytes, together with the checks and text
 * conversions this needs. render() makes a single pass: the header fields, the text part, then the
 * attachments, taking encoded words, folded base64, file parameters and the date from the helpers.
 * It changes no member, but draws a new boundary and Message-ID on every call, so two results for
 * the same mail differ. render() cleans control characters out of the subject itself but does not
 * call mailboxError(), so mailboxes have to be checked before they are set.
 */
#include "informers/mimemessage.h"

#include "base/clock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace {

// Base64 lines of 76 characters, each ended by CRLF (RFC 2045).
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // Two bytes for each full line and two for a shorter last one: 100 bytes of data give 136
    // characters, a line of 76 and one of 60, 140 bytes in all. Empty data gives no line.
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (int i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

// A tab counts as control here too, so render() has to exempt it for the subject.
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029;
}

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (isControl(c))
            return true;
    }
    return false;
}

// A file name as a header parameter: quoted when it is plain printable ASCII, otherwise in the
// RFC 2231 form that mail readers decode.
QByteArray fileParameter(const char *name, const QString &value)
{
    bool plain = true;
    for (const QChar c : value) {
        const ushort u = c.unicode();
        // A quote or backslash would need escaping inside the quoted form, so either one switches
        // the whole name to the percent-encoded form.
        if (u < 0x20 || u > 0x7e || c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return QByteArray(name) + "=\"" + value.toLatin1() + '"';
    // The apostrophe is left out of the list and so gets encoded, because it separates the charset
    // from the value. The name é.pdf ends as UTF-8''%C3%A9.pdf.
    return QByteArray(name) + "*=UTF-8''"
        + value.toUtf8().toPercentEncoding(QByteArray("!#$&+-.^_`|~"));
}

QByteArray rfc5322Date(const QDateTime &local)
{
    // The header needs English day and month names whatever the system language is.
    const QLocale c = QLocale::c();
    const int offset = local.offsetFromUtc() / 60;
    // The sign is written separately, so hours and minutes come from the absolute value: -12600
    // seconds are -210 minutes and give -0330.
    const int absolute = qAbs(offset);
    return (c.toString(local, QStringLiteral("ddd, d MMM yyyy hh:mm:ss "))
            + (offset < 0 ? '-' : '+')
            + QStringLiteral("%1%2")
                  .arg(absolute / 60, 2, 10, QLatin1Char('0'))
                  .arg(absolute % 60, 2, 10, QLatin1Char('0')))
        .toLatin1();
}

} // namespace

QString MimeMessage::contentTypeForFile(const QString &path)
{
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (lower.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("application/pdf");
    if (lower.endsWith(QLatin1String(".xlsx")))
        return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    return QString();
}

QString MimeMessage::mailboxError(const MailAddress &mailbox)
{
    if (mailbox.address.trimmed().isEmpty())
        return QStringLiteral("empty address");
    // The untrimmed address is tested, so even a line break at its end, which mailboxText() would
    // trim away, is refused.
    if (hasControl(mailbox.address))
        return QStringLiteral("control character in the address \"%1\"")
            .arg(QString(mailbox.address)
                     .replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")),
                              QStringLiteral("?")));
    if (hasControl(mailbox.name))
        return QStringLiteral("control character in the name of \"%1\"").arg(mailbox.address);
    return QString();
}

bool MimeMessage::hasControlCharacters(const QString &text)
{
    return hasControl(text);
}

QByteArray MimeMessage::encodedWords(const QString &text)
{
    // "=?UTF-8?B?" + base64 + "?=" stays within 75 characters with at most 45 bytes (60
    // base64 characters) per word; a word never splits one character's bytes.
    static const int maxBytes = 45;
    QByteArray out;
    QByteArray chunk;
    const auto flush = [&]() {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        QString one(text.at(i));
        // Both halves of a surrogate pair are taken together, since neither half has a UTF-8 form
        // of its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            one += text.at(++i);
        const QByteArray bytes = one.toUtf8();
        // With two-byte letters, 22 fill 44 bytes and the 23rd would make 46, so it opens the next
        // word. One character has at most four bytes and fits an empty chunk.
        if (chunk.size() + bytes.size() > maxBytes)
            flush();
        chunk += bytes;
    }
    flush();
    return out;
}

QString MimeMessage::withCrlf(const QString &text)
{
    QString t = text;
    // The order matters: with LF CR replaced first, two CRLF in a row would lose their middle pair
    // and come out as three line breaks. After the third step only LF is left, so the last one
    // cannot double a CR.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return t;
}

QByteArray MimeMessage::mailboxText(const MailAddress &mailbox) const
{
    const QString name = mailbox.name.trimmed();
    const QByteArray address = mailbox.address.trimmed().toUtf8();
    if (name.isEmpty())
        return address;
    // The name is encoded even when it is plain ASCII, so commas, quotes and angle brackets in it
    // need no quoting.
    return encodedWords(name) + " <" + address + '>';
}

QByteArray MimeMessage::render() const
{
    // The part bodies are all base64, whose alphabet has no underscore, so no line of them can be
    // mistaken for this boundary.
    const QByteArray boundary = "=_velto_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    const QDateTime date = m_date.isValid() ? m_date : clockNow();

    QByteArray out;
    out += "Date: " + rfc5322Date(date.toLocalTime()) + "\r\n";
    out += "From: " + mailboxText(m_sender) + "\r\n";
    if (!m_to.isEmpty()) {
        out += "To: ";
        for (int i = 0; i < m_to.size(); ++i) {
            if (i > 0)
                out += ",\r\n ";
            out += mailboxText(m_to.at(i));
        }
        out += "\r\n";
    }
    QString subject = m_subject;
    // Replaced as a pair first, otherwise the loop below would turn one line break into two
    // blanks.
    subject.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : subject) {
        if (isControl(c) && c != QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    out += "Subject: " + encodedWords(subject) + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()
        + "@veltonimar>\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "This is a multi-part message in MIME format.\r\n";

    // The CRLF before the dashes belongs to the delimiter and not to the part that precedes it.
    out += "\r\n--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Line ends are made CRLF before encoding, because afterwards they are hidden inside the
    // base64.
    out += base64Lines(withCrlf(m_text).toUtf8());

    for (const MimeAttachment &a : m_attachments) {
        out += "\r\n--" + boundary + "\r\n";
        out += "Content-Type: " + a.contentType.toLatin1() + "; "
            + fileParameter("name", a.fileName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " + fileParameter("filename", a.fileName) + "\r\n";
        out += "\r\n";
        out += base64Lines(a.data);
    }
    // The two dashes after the boundary close the container; nothing may be added as a part after
    // them.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}
