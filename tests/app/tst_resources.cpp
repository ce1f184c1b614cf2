/*
 * Checks the resources with Qt Test's data tables: each `_data` function fills rows, and the
 * function of the same name runs once per row, fetching its columns by name. Pictures are loaded
 * by resource path and decoded strictly as the format in their row. Sound paths come from the
 * event level setup, are resolved against the program's folder, and the files are then walked
 * chunk by chunk as WAV.
 */
#include "events/eventlevelsetup.h"
#include "testapplication.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>
#include <QtTest>

// What the program names of its own resources is there: the embedded pictures and the
// default alarm sounds next to the program.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void picturesTheProgramNamesLoad_data();
    void picturesTheProgramNamesLoad();
    void defaultSoundsLieNextToTheProgram_data();
    void defaultSoundsLieNextToTheProgram();
};

void TestResources::picturesTheProgramNamesLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    for (const char *path :
         {":/img/Images/info.png", ":/img/Images/Warning.png", ":/img/Images/error.png",
          ":/ico/icons/eye.png", ":/img/velto.png", ":/ico/icons/batGood.png",
          ":/ico/icons/batWarning.png", ":/ico/icons/batAlarm.png"})
        QTest::newRow(path) << QString::fromLatin1(path) << QByteArray("png");
    // The icons of the settings tool box.
    for (const char *name :
         {"users", "rss", "comment", "user-mail", "mail", "calendar", "clock", "configuration"}) {
        const QString path = QStringLiteral(":/icons/%1.png").arg(QLatin1String(name));
        QTest::newRow(qPrintable(path)) << path << QByteArray("png");
    }
    for (const char *path : {":/img/Sound.gif", ":/img/CloseAll.gif", ":/img/audio_err_lock.gif",
                             ":/img/audio_warn_lock.gif", ":/img/audio_lock.gif"})
        QTest::newRow(path) << QString::fromLatin1(path) << QByteArray("gif");
}

void TestResources::picturesTheProgramNamesLoad()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QVERIFY(!QPixmap(path).isNull());
    // The content is what the name says, not merely something Qt recognises.
    QImageReader reader(path);
    // With detection left on, a PNG stored under a .gif name could still load; now only the format
    // set below is tried.
    reader.setAutoDetectImageFormat(false);
    reader.setFormat(format);
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    // canRead() only looks at the start of the data; decoding it all shows damage further on.
    const QImage image = reader.read();
    QVERIFY(!image.isNull());
    // Transparent around the drawing, coloured inside it.
    QCOMPARE(qAlpha(image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0)), 0);
}

void TestResources::defaultSoundsLieNextToTheProgram_data()
{
    QTest::addColumn<QString>("path");
    // The levels' paths are relative to the working folder, as the program has them.
    EventLevelSetup *levels = EventLevelSetup::instance();
    QTest::newRow("error") << levels->getErrorSoundPath();
    QTest::newRow("warning") << levels->getWarningSoundPath();
}

void TestResources::defaultSoundsLieNextToTheProgram()
{
    QFETCH(QString, path);
    QVERIFY(!path.isEmpty());
    // Resolving against the program's folder makes the result independent of the folder the test
    // is started in.
    const QDir programDir = QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absoluteDir();
    const QByteArray wav = readFile(programDir.filePath(path));
    QVERIFY2(!wav.isEmpty(), qPrintable(programDir.filePath(path)));
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
    // The WAVE match above proves at least 12 bytes, so this read stays inside. The field leaves
    // out the first 8 bytes: a 1044-byte file must say 1036.
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    bool pcm16Mono = false;
    quint32 dataSize = 0;
    for (int at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        // Keeps the chunk inside the file, and so int(size) below from turning negative and moving
        // `at` backwards.
        QVERIFY(size <= quint32(wav.size() - at - 8));
        const char *body = wav.constData() + at + 8;
        if (id == "fmt ") {
            pcm16Mono = qFromLittleEndian<quint16>(body) == 1
                && qFromLittleEndian<quint16>(body + 2) == 1
                && qFromLittleEndian<quint16>(body + 14) == 16;
        } else if (id == "data") {
            dataSize = size;
        }
        // An odd-sized chunk is followed by a pad byte its size leaves out: size 5 advances by 8 +
        // 5 + 1 = 14.
        at += 8 + int(size) + int(size & 1);
    }
    // Also fails when there was no "fmt " chunk, as the flag then keeps its initial false.
    QVERIFY(pcm16Mono);
    QVERIFY(dataSize > 0);
}

VELTONIMAR_TEST_MAIN(TestResources)

#include "tst_resources.moc"
