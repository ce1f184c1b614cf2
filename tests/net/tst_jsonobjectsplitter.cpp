// Complete objects cut out of a byte stream that arrives in pieces: braces in strings do not
// count, bytes before an object are dropped, and the buffer a peer can fill is bounded.

#include "net/jsonobjectsplitter.h"

#include <QtTest>

class TestJsonObjectSplitter : public QObject
{
    Q_OBJECT
private slots:
    void objectsComeOutWholeWhateverThePieces_data();
    void objectsComeOutWholeWhateverThePieces();
    void bufferIsBounded();
};

void TestJsonObjectSplitter::objectsComeOutWholeWhateverThePieces_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("objects");
    QTest::newRow("two objects") << QByteArray("{\"a\":1}{\"b\":{\"c\":2}}")
                                 << QStringList {"{\"a\":1}", "{\"b\":{\"c\":2}}"};
    QTest::newRow("braces in a string") << QByteArray("{\"t\":\"}{ not a brace\"}{\"u\":0}")
                                        << QStringList {"{\"t\":\"}{ not a brace\"}", "{\"u\":0}"};
    QTest::newRow("escaped quote in a string")
        << QByteArray("{\"t\":\"a\\\"}\"}") << QStringList {"{\"t\":\"a\\\"}\"}"};
    QTest::newRow("noise before and between")
        << QByteArray("noise{\"a\":1} junk {\"b\":2}") << QStringList {"{\"a\":1}", "{\"b\":2}"};
    QTest::newRow("unfinished") << QByteArray("{\"a\":{") << QStringList {};
}

void TestJsonObjectSplitter::objectsComeOutWholeWhateverThePieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, objects);
    // Every piece size: the scan goes on where the last call stopped.
    for (int piece = 1; piece <= stream.size(); ++piece) {
        JsonObjectSplitter splitter;
        QStringList got;
        for (int at = 0; at < stream.size(); at += piece) {
            QVERIFY(splitter.append(stream.mid(at, piece)));
            for (QString object = splitter.takeObject(); !object.isEmpty();
                 object = splitter.takeObject())
                got << object;
        }
        QCOMPARE(got, objects);
    }
}

void TestJsonObjectSplitter::bufferIsBounded()
{
    JsonObjectSplitter splitter;
    const QByteArray open = "{\"a\":\"" + QByteArray(1024 * 1024, 'x');
    int appended = 0;
    while (splitter.append(open))
        ++appended;
    QCOMPARE(appended, JsonObjectSplitter::maxBufferBytes / open.size());
    QCOMPARE(splitter.bufferedBytes(), 0);
    // Usable again afterwards.
    QVERIFY(splitter.append("{\"b\":1}"));
    QCOMPARE(splitter.takeObject(), QStringLiteral("{\"b\":1}"));
}

QTEST_APPLESS_MAIN(TestJsonObjectSplitter)
#include "tst_jsonobjectsplitter.moc"
