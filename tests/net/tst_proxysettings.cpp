// The proxy values of one settings group: what is stored, how it is read back, and the
// proxy that the network services take from it.

#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "net/proxysettings.h"
#include "testapplication.h"

#include <QSettings>
#include <QtTest>

class TestProxySettings : public QObject
{
    Q_OBJECT
public:
    // Qt Test calls initMain before it constructs the application object, so the settings name is
    // set before a test first asks for settingsStore().
    static void initMain() { useTestSettingsName(QStringLiteral("tst_proxysettings")); }

private slots:
    void savedValuesReadBackAsTheirProxy_data();
    void savedValuesReadBackAsTheirProxy();
    void storedWordsAreReadIgnoringLetterCase_data();
    void storedWordsAreReadIgnoringLetterCase();
};

void TestProxySettings::savedValuesReadBackAsTheirProxy_data()
{
    // Both enums travel as int, so neither has to be declared as a metatype for QFETCH.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("proxyType");
    QTest::newRow("none") << int(ProxySettings::NoProxy) << "NoProxy"
                          << int(QNetworkProxy::NoProxy);
    QTest::newRow("socks 5") << int(ProxySettings::Socks5) << "Socks5"
                             << int(QNetworkProxy::Socks5Proxy);
    QTest::newRow("http tunnel") << int(ProxySettings::Http) << "Http"
                                 << int(QNetworkProxy::HttpProxy);
    QTest::newRow("http caching") << int(ProxySettings::HttpOnly) << "HttpOnly"
                                  << int(QNetworkProxy::HttpCachingProxy);
}

// Each row overwrites the same group and checks it three ways: the raw keys in the file, load(),
// and the QNetworkProxy built from the group.
void TestProxySettings::savedValuesReadBackAsTheirProxy()
{
    QFETCH(int, type);
    QFETCH(QString, word);
    QFETCH(int, proxyType);
    ProxySettings saved;
    saved.type = ProxySettings::Type(type);
    saved.host = QStringLiteral("proxy.example.org");
    saved.port = 3128;
    // Cyrillic text and a space show that neither the ini format nor the scrambling loses
    // characters outside ASCII.
    saved.user = QStringLiteral("оператор");
    saved.password = QStringLiteral("Пароль 9");
    saved.save(QStringLiteral("SmsRuProxy"));

    // A separate QSettings reads the raw keys, so a mistake that save() and load() share cannot
    // cancel itself out here.
    QSettings file(settingsStore()->fileName(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("SmsRuProxy/type")).toString(), word);
    // The file never holds the password as typed.
    QCOMPARE(file.value(QStringLiteral("SmsRuProxy/pass")).toString(),
             scrambleText(QStringLiteral("Пароль 9")));

    const ProxySettings read = ProxySettings::load(QStringLiteral("SmsRuProxy"));
    QCOMPARE(int(read.type), type);
    QCOMPARE(read.host, saved.host);
    QCOMPARE(read.port, 3128);
    QCOMPARE(read.user, saved.user);
    QCOMPARE(read.password, saved.password);
    // The NoProxy row expects host, port and login too: only the type switches the proxy off, the
    // other values are kept.
    const QNetworkProxy proxy = ProxySettings::proxyForGroup(QStringLiteral("SmsRuProxy"));
    QCOMPARE(int(proxy.type()), proxyType);
    QCOMPARE(proxy.hostName(), saved.host);
    QCOMPARE(int(proxy.port()), 3128);
    QCOMPARE(proxy.user(), saved.user);
    QCOMPARE(proxy.password(), saved.password);
}

void TestProxySettings::storedWordsAreReadIgnoringLetterCase_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("type");
    // A null QString means that the key is not written at all, which is the state of a group
    // nobody has saved.
    QTest::newRow("never saved") << QString() << int(ProxySettings::NoProxy);
    QTest::newRow("lower case") << "socks5" << int(ProxySettings::Socks5);
    QTest::newRow("upper case") << "HTTP" << int(ProxySettings::Http);
    QTest::newRow("mixed case") << "httpONLY" << int(ProxySettings::HttpOnly);
    QTest::newRow("unknown word") << "ftp" << int(ProxySettings::NoProxy);
}

void TestProxySettings::storedWordsAreReadIgnoringLetterCase()
{
    QFETCH(QString, stored);
    QFETCH(int, type);
    // Removing the group drops its keys, so a type left by the row before or by an earlier run
    // cannot answer for this one.
    settingsStore()->remove(QStringLiteral("MailProxy"));
    // isNull, not isEmpty: only the null text of the first row skips the write.
    if (!stored.isNull())
        settingsStore()->setValue(QStringLiteral("MailProxy/type"), stored);
    QCOMPARE(int(ProxySettings::load(QStringLiteral("MailProxy")).type), type);
}

QTEST_GUILESS_MAIN(TestProxySettings)
#include "tst_proxysettings.moc"
