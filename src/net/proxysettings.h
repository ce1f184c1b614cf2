#pragma once

#include <QNetworkProxy>
#include <QString>

// The network proxy kept in one group of the settings file: "<group>/type" (one of "NoProxy",
// "Socks5", "Http", "HttpOnly"; read case-insensitively, anything else is no proxy), "/host",
// "/port", "/user" and "/pass", the password scrambled. The groups in use: "SmsRuProxy" (the
// SMS gateway, read for every request), "MailProxy" (the SMTP client, read once), "DBProxy"
// and "ClientProxy" (the connection to a serving workstation).
struct ProxySettings
{
    enum Type { NoProxy = 0, Socks5 = 1, Http = 2, HttpOnly = 3 };

    Type type = NoProxy;
    QString host;
    int port = 0;
    QString user;
    QString password; // plain; only the file holds it scrambled

    // The values of the group; a group never saved gives no proxy.
    static ProxySettings load(const QString &group);
    // Writes the values into the group and the file to disk.
    void save(const QString &group) const;

    // The word stored for the type ("NoProxy", "Socks5", "Http", "HttpOnly").
    QString typeWord() const;
    static Type typeOfWord(const QString &word);

    QNetworkProxy toProxy() const;
    // The proxy the group describes: load(group).toProxy().
    static QNetworkProxy proxyForGroup(const QString &group);
};
