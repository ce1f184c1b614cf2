#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One mailbox of a mail: the bare address that the SMTP envelope uses and the display name
// that only the header shows.
struct MailAddress
{
    QString name;
    QString address;
};

// A file carried by a mail. The bytes are read when the attachment is made, so the mail does
// not change when the file changes or disappears afterwards.
struct MimeAttachment
{
    QString contentType;
    QString fileName;
    QByteArray data;
};

// The complete text of one mail: a multipart/mixed container holding a plain-text part and the
// attachments in the order they were added. Everything outside US-ASCII is encoded (the text
// and the files in base64, the subject and the display names as RFC 2047 words of at most 75
// characters), so the text passes any SMTP server, with or without 8BITMIME, and every line
// ends in CRLF.
class MimeMessage
{
public:
    void setSender(const MailAddress &sender) { m_sender = sender; }
    void addTo(const MailAddress &recipient) { m_to.append(recipient); }
    // Line breaks of the subject become blanks: a header cannot hold them.
    void setSubject(const QString &subject) { m_subject = subject; }
    // Any line ends (LF, CR, CRLF or LF CR) are sent as CRLF.
    void setText(const QString &text) { m_text = text; }
    void addAttachment(const MimeAttachment &attachment) { m_attachments.append(attachment); }
    // The Date header; the clock seam's time when not set.
    void setDate(const QDateTime &date) { m_date = date; }

    QByteArray render() const;

    // The content type of a file by its ending, compared without case: png, jpg/jpeg, pdf,
    // xlsx. Empty for any other ending.
    static QString contentTypeForFile(const QString &path);

    // Why the mailbox cannot go into a mail (an empty address, control characters in the
    // address or in the name, which would end a header or an SMTP command); empty when it can.
    static QString mailboxError(const MailAddress &mailbox);
    // Whether the text holds a character that would end a header or an SMTP command, or is
    // otherwise invisible control text (C0, DEL, C1, the Unicode line and paragraph separators).
    static bool hasControlCharacters(const QString &text);

    // The text as RFC 2047 encoded words (UTF-8, base64), each at most 75 characters, joined by
    // CRLF and a blank so that the header folds between them. Empty text gives an empty result.
    static QByteArray encodedWords(const QString &text);

    // The text with every kind of line end made CRLF.
    static QString withCrlf(const QString &text);

private:
    QByteArray mailboxText(const MailAddress &mailbox) const;

    MailAddress m_sender;
    QList<MailAddress> m_to;
    QString m_subject;
    QString m_text;
    QList<MimeAttachment> m_attachments;
    QDateTime m_date;
};
