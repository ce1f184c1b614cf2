// One field of the program's CSV files: the apostrophe before what a spreadsheet would run as a
// formula, quotes around separators, quotes and line breaks; and a real CSV reader (Python's
// csv module, separator ";") reading every field back as the text it was meant to show.

#include "base/csvfield.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The table test pins the exact text csvField returns; the second test asks an independent reader
// whether such fields survive the round trip. That one needs a python3 command that can be started
// from the test's environment.
class TestCsvField : public QObject
{
    Q_OBJECT
private slots:
    void fieldIsWrittenSafely_data();
    void fieldIsWrittenSafely();
    void realReaderReadsTheFieldsBack();
};

void TestCsvField::fieldIsWrittenSafely_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    const auto row = [](const char *name, const QString &text, const QString &field) {
        QTest::newRow(name) << text << field;
    };
    row("plain", QStringLiteral("Камера 1"), QStringLiteral("Камера 1"));
    row("empty", QString(), QString());
    row("formula", QStringLiteral("=SUM(A1:A9)"), QStringLiteral("'=SUM(A1:A9)"));
    row("plus", QStringLiteral("+7 900"), QStringLiteral("'+7 900"));
    row("minus", QStringLiteral("-5,2"), QStringLiteral("'-5,2"));
    row("at", QStringLiteral("@cmd"), QStringLiteral("'@cmd"));
    row("tab", QStringLiteral("\tx"), QStringLiteral("'\tx"));
    // A leading carriage return meets both rules at once: the apostrophe as a formula start and
    // the quotes as a line break, with the apostrophe inside the quotes.
    row("carriage return", QStringLiteral("\rx"), QStringLiteral("\"'\rx\""));
    // Starts with a minus but gets no apostrophe: this exact two-character text is exempt.
    row("placeholder of an empty value", QStringLiteral("- "), QStringLiteral("- "));
    row("minus inside", QStringLiteral("a-b"), QStringLiteral("a-b"));
    row("separator", QStringLiteral("a; b"), QStringLiteral("\"a; b\""));
    row("quote after a separator", QStringLiteral("a; \"b\""), QStringLiteral("\"a; \"\"b\"\"\""));
    // Three characters become seven: an outer pair of quotes is added and both inner quotes are
    // doubled.
    row("quotes", QStringLiteral("\"x\""), QStringLiteral("\"\"\"x\"\"\""));
    row("line feed", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\""));
    row("formula with separator", QStringLiteral("=1;2"), QStringLiteral("\"'=1;2\""));
}

void TestCsvField::fieldIsWrittenSafely()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(csvField(text), field);
}

void TestCsvField::realReaderReadsTheFieldsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Every case of the table on one line, twice, as the program's files end their lines.
    QStringList fields;
    QJsonArray expected;
    const QList<QPair<QString, QString>> cases = [] {
        QList<QPair<QString, QString>> all;
        const QStringList texts {QStringLiteral("Камера 1"), QStringLiteral("=SUM(A1:A9)"),
                                 QStringLiteral("+7 900"),   QStringLiteral("-5,2"),
                                 QStringLiteral("@cmd"),     QStringLiteral("\tx"),
                                 QStringLiteral("\rx"),      QStringLiteral("- "),
                                 QStringLiteral("a; b"),     QStringLiteral("a; \"b\""),
                                 QStringLiteral("\"x\""),    QStringLiteral("a\nb"),
                                 QStringLiteral("=1;2"),     QString()};
        for (const QString &text : texts) {
            // The expectation is worked out here without csvField, so the two can disagree. The
            // empty check comes first because at(0) needs at least one character. "-5,2" turns
            // into "'-5,2", while "- " stays as it is.
            const bool formula = !text.isEmpty() && text != QLatin1String("- ")
                && QStringLiteral("=+-@\t\r").contains(text.at(0));
            all.append({text, formula ? QLatin1Char('\'') + text : text});
        }
        return all;
    }();
    for (const auto &one : cases) {
        fields << csvField(one.first);
        expected.append(one.second);
    }
    // Fourteen fields with the closing separator behind them make fifteen fields to the reader.
    const QString line = fields.join(QLatin1Char(';')) + QStringLiteral(";\n");
    const QString path = dir.filePath(QStringLiteral("fields.csv"));
    QFile file(path);
    // Opened without text mode, so the line breaks inside and after the fields reach the disk
    // unchanged on Windows too.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((line + line).toUtf8());
    file.close();

    QProcess python;
    // newline='' stops Python from translating line breaks within quoted fields, and json.dumps
    // escapes non-ASCII letters by default, so the output does not depend on the console's
    // encoding.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                  path});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray records = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // Two records, although the file holds more than two line breaks: those inside quoted fields
    // must not end a record.
    QCOMPARE(records.size(), 2);
    for (const QJsonValue &record : records) {
        QJsonArray read = record.toArray();
        // The line ends with ";": one empty field after the last.
        QCOMPARE(read.size(), expected.size() + 1);
        QCOMPARE(read.last().toString(), QString());
        read.removeLast();
        QCOMPARE(read, expected);
    }
}

QTEST_GUILESS_MAIN(TestCsvField)

#include "tst_csvfield.moc"
