// The reading journal of the graph window with channels of the test database: the form it
// opens and what it hands back, the period checks, the answers of the channels (read on the
// cache thread), the xlsx and PDF journals read back, and no files while an answer is
// missing.

#include "base/settingsfile.h"
#include "base/switches.h"
#include "channels/channelcommands.h"
#include "journalspy.h"
#include "recorders.h"
#include "reportfixture.h"
#include "reportreaders.h"
#include "reports/easyreport.h"
#include "testapplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

namespace {
// Reduces runs of spaces and line breaks to one space on both sides, because text taken from a PDF
// can break where the layout wraps. Only the amount of white space is evened out: a space missing
// on one side still fails.
bool has(const QString &page, const QString &text)
{
    return page.simplified().contains(text.simplified());
}

// The button's click returns no pointer to the form, so it is looked for among the visible
// top-level widgets. Gives nullptr if none is open and the first one found if there are several,
// which is why tearDownTest() deletes what a test leaves open.
EasyReport *openForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<EasyReport *>(w); form && form->isVisible())
            return form;
    return nullptr;
}
} // namespace

// Enters the journal at two points: through the form behind btnEasyReport, and through ask(),
// which calls the slot that takes the form's answers. graphOf() has to come before either, as it
// binds the graph. The days are requested from the channels and the files are written once the
// answers are complete, so a test polls isWritingEasyReport() before it reads a file.
class TestGraphEasyReport : public ReportTestCase
{
    Q_OBJECT
public:
    TestGraphEasyReport() : ReportTestCase(QStringLiteral("grapheasyreport")) { }
    static void initMain()
    {
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_grapheasyreport"));
    }

private slots:
    void buttonOpensTheFormWithTheGraphsSettings();
    void formAnswersBuildBothJournals();
    void periodChecks_data();
    void periodChecks();
    void fiveSeriesGiveTwoPdfGroups();
    void noFilesWhileAnAnswerIsMissing();
    void formLeftOpenReportsOnTheGraphItWasOpenedFor();
    void clientAsksTheServingWorkstation();

private:
    void setUpCase() override;
    void setUpTest() override;
    void tearDownTest() override;
    // n temperature channels with a value every 10 minutes since 28 February.
    GraphModel *graphOf(int n, const QString &caption);
    void ask(const QDate &from, const QDate &to, bool showTime = true);
    // For Журнал склада from 1 to 7 March 2025 this gives journals/Журнал
    // склада/2025.03.01_2025.03.07.xlsx, below the folder that ask() passes. The name goes in as
    // it stands, so it does not suit one with №, which the folder name replaces.
    QString xlsxName(const QString &name, const QDate &from, const QDate &to) const
    {
        return path(QStringLiteral("journals/%1/%2_%3.xlsx")
                        .arg(name, from.toString(QStringLiteral("yyyy.MM.dd")),
                             to.toString(QStringLiteral("yyyy.MM.dd"))));
    }

    GraphForm *form = nullptr;
    QList<IChannel *> channels;
};

void TestGraphEasyReport::setUpCase()
{
    setInformation(QStringLiteral("Завод"), QStringLiteral("ул. Заводская, 1"));
}

void TestGraphEasyReport::setUpTest()
{
    QVERIFY((form = shownGraphForm()));
}

// The window goes first, then the forms still open, or openForm() could find an old one in the
// next test. topLevelWidgets() returns a copy, so deleting does not disturb the loop. Clearing the
// list drops the pointers and deletes no channel.
void TestGraphEasyReport::tearDownTest()
{
    delete form;
    form = nullptr;
    channels.clear();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<EasyReport *>(w))
            delete w;
}

// Channel i gets a ramp that starts at 2000 + 100 * i and rises by 1 every 600 s, in hundredths:
// the first reads 20.00 at midnight of 28 February and 21.44 a day, or 144 steps, later. New
// channels are added to the list and the whole list goes into the graph, so a second call in one
// test also takes in those of the first. Returns nullptr, with nothing bound, if a channel or its
// values cannot be made.
GraphModel *TestGraphEasyReport::graphOf(int n, const QString &caption)
{
    for (int i = 0; i < n; ++i) {
        IChannel *c
            = fixture.channel(app(), "channel_temperature", QStringLiteral("Т%1").arg(i + 1),
                              QStringLiteral("%1").arg(0xA1 + i, 2, 16));
        if (!c
            || !fixture.storeRamp(c->getId(), ReportFixture::at(2025, 2, 28, 0, 0),
                                  ReportFixture::start(), 600, 2000 + 100 * i, 1))
            return nullptr;
        channels.append(c);
    }
    GraphModel *graph = fixture.graph(app(), caption, channels);
    form->setGraphModel(graph, false);
    return graph;
}

// Stands in for the form: the arguments have the order of formDoneReport, and dates and times go
// as the same kind of text. The files may still be unwritten when it returns.
void TestGraphEasyReport::ask(const QDate &from, const QDate &to, bool showTime)
{
    form->on_easyReportNeedCreate(
        QStringLiteral("Завод"), QStringLiteral("Журнал склада"), QStringLiteral("ул. Складская"),
        QStringLiteral("Иванов"), path(QStringLiteral("journals")),
        from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy")),
        QStringLiteral("08:00:00"), QStringLiteral("17:00:00"), showTime);
}

// The fields have several sources: factory and address come from setInformation(), the person and
// the first time from the graph, and the journal's name from the caption while the graph has no
// other name stored. With no folder stored the path shows three dots. The dates offered end on the
// test day, 7 March, and begin seven days before it.
void TestGraphEasyReport::buttonOpensTheFormWithTheGraphsSettings()
{
    GraphModel *graph = graphOf(1, QStringLiteral("Склад"));
    graph->setEReportResponsible(QStringLiteral("Петров"));
    graph->setEasyReportTime1(QTime(9, 15));
    JournalSpy journal;
    form->findChild<QPushButton *>(QStringLiteral("btnEasyReport"))->click();
    EasyReport *easy = openForm();
    QVERIFY(easy);
    QCOMPARE(easy->windowTitle(), QStringLiteral("Создание упрощенного отчета"));
    QCOMPARE(easy->getFabricName(), QStringLiteral("Завод"));
    QCOMPARE(easy->getAddress(), QStringLiteral("ул. Заводская, 1"));
    QCOMPARE(easy->getGraphName(), QStringLiteral("Склад"));
    QCOMPARE(easy->getResponsible(), QStringLiteral("Петров"));
    QCOMPARE(easy->findChild<QLabel *>(QStringLiteral("edtPath"))->text(), QStringLiteral("..."));
    QCOMPARE(easy->getDateStart(), QDate(2025, 2, 28));
    QCOMPARE(easy->getDateEnd(), QDate(2025, 3, 7));
    QCOMPARE(easy->getTime1(), QTime(9, 15));
    QCOMPARE(easy->getTime2(), QTime(17, 0));
    QVERIFY(!easy->getShowTimeMeasure());
    QCOMPARE(journal.texts(), QStringList {QStringLiteral("Упрощенный отчет по графику: Склад")});
}

void TestGraphEasyReport::formAnswersBuildBothJournals()
{
    MessageBoxRecorder boxes;
    GraphModel *graph = graphOf(1, QStringLiteral("Склад"));
    graph->setAutoExportPdf(true);
    channels.first()->setDateEndValidateEnabled(true);
    // Valid until 17 March while the clock stands at 7 March, which gives the 10 days that both
    // journals must print.
    channels.first()->setDateEndValidate(QStringLiteral("17.03.2025"));
    form->findChild<QPushButton *>(QStringLiteral("btnEasyReport"))->click();
    EasyReport *easy = openForm();
    QVERIFY(easy);
    easy->setGraphName(QStringLiteral("Журнал №2"));
    easy->setResponsible(QStringLiteral("Иванов"));
    const QString folder = path(QStringLiteral("chosen"));
    easy->setPath(folder);
    easy->setDateStart(QDate(2025, 3, 1));
    easy->setDateEnd(QDate(2025, 3, 3));
    easy->setTime1(QTime(8, 0));
    easy->setShowTimeMeasure(true);
    QSignalSpy done(easy, &EasyReport::formDoneReport);
    // formDoneReport is emitted within the click, so the spy has its one entry at once, while the
    // files are still being written.
    easy->findChild<QPushButton *>(QStringLiteral("btnMadeReport"))->click();
    QCOMPARE(done.count(), 1);
    // The folder is shown once the files are whole.
    QVERIFY(boxes.openedFolders.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isWritingEasyReport(), 60000);
    const QList<QVariant> args = done.at(0);
    QCOMPARE(args.at(0).toString(), QStringLiteral("Завод"));
    QCOMPARE(args.at(1).toString(), QStringLiteral("Журнал №2"));
    QCOMPARE(args.at(2).toString(), QStringLiteral("ул. Заводская, 1"));
    QCOMPARE(args.at(3).toString(), QStringLiteral("Иванов"));
    QCOMPARE(args.at(4).toString(), folder);
    QCOMPARE(args.at(5).toString(), QStringLiteral("01.03.2025"));
    QCOMPARE(args.at(6).toString(), QStringLiteral("03.03.2025"));
    QCOMPARE(args.at(7).toString(), QStringLiteral("08:00:00"));
    QCOMPARE(args.at(8).toString(), QStringLiteral("17:00:00"));
    QCOMPARE(args.at(9).toBool(), true);

    // The settings were stored on the graph for the next form.
    QCOMPARE(graph->getEReportDiffGraphName(), QStringLiteral("Журнал №2"));
    QCOMPARE(graph->getEasyReportPath(), folder);
    QVERIFY(graph->getEasyReportShowTimeMeasure());

    // The folder takes the name with № replaced by N, while the text inside both journals keeps №.
    const QString xlsx = folder + QStringLiteral("/Журнал N2/2025.03.01_2025.03.03.xlsx");
    const QString pdf = folder + QStringLiteral("/Журнал N2/2025.03.01_2025.03.03.pdf");
    QVERIFY2(QFileInfo(xlsx).size() > 0, qPrintable(xlsx));
    QVERIFY(QFileInfo(pdf).size() > 0);
    QCOMPARE(boxes.openedFolders, QStringList {folder + QStringLiteral("/Журнал N2")});

    const QJsonObject sheet
        = readXlsx(xlsx).value(QStringLiteral("sheets")).toArray().at(0).toObject();
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
    auto text = [&cells](const char *c) {
        return cells.value(QLatin1String(c)).toObject().value(QStringLiteral("value")).toString();
    };
    QCOMPARE(text("A2"), QStringLiteral("Журнал №2   Завод"));
    QCOMPARE(text("A7"), QStringLiteral("Т1 до поверки осталось 10 дней."));
    QCOMPARE(text("A11"), QStringLiteral("01.03.2025"));
    // 1 March 08:00 is sample 144 + 48 of the ramp from 28 February.
    QCOMPARE(text("B11"), QStringLiteral("21,92 (08:00)"));
    // 17:00 is 102 steps of ten minutes into the day, so this is sample 144 + 102 = 246, value
    // 2246, shown as 22,46. The xlsx has a decimal comma and a space before the time; the PDF
    // below has a point and no space.
    QCOMPARE(text("C11"), QStringLiteral("22,46 (17:00)"));
    QCOMPARE(text("A13"), QStringLiteral("03.03.2025"));

    const QStringList pages = pdfPagesText(pdf);
    QCOMPARE(pages.size(), 1);
    QVERIFY2(has(pages.at(0),
                 QStringLiteral("Журнал учета показаний. Дата создания:07.03.2025 "
                                "08:05:00; Отчетный период: 2025.03.01 - 2025.03.03  "
                                "№______")),
             qPrintable(pages.at(0)));
    QVERIFY(has(pages.at(0), QStringLiteral("Название: Журнал №2")));
    QVERIFY(has(pages.at(0), QStringLiteral("Т1 до поверки осталось 10 дней.")));
    QVERIFY(has(pages.at(0), QStringLiteral("21.92(08:00)")));
    QVERIFY(has(pages.at(0), QStringLiteral("Страница 1 из 1.")));
    // The records were emptied after the build.
    QVERIFY(channels.first()->getEasyReportData()->days.isEmpty());
}

// The limit is on the distance between the dates, not on the number of days covered: 7 March 2024
// to 7 March 2025 is 365 apart and passes, though it covers 366 days. A start one day earlier is
// refused. An empty text means that no box is expected.
void TestGraphEasyReport::periodChecks_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("box");
    QTest::newRow("end before start") << QDate(2025, 3, 2) << QDate(2025, 3, 1)
                                      << QStringLiteral("Начальная дата больше конечной");
    QTest::newRow("366 days apart")
        << QDate(2024, 3, 6) << QDate(2025, 3, 7)
        << QStringLiteral("Слишком большой диапазон (больше 365 дней), задайте другие даты.");
    QTest::newRow("365 days apart") << QDate(2024, 3, 7) << QDate(2025, 3, 7) << QString();
}

void TestGraphEasyReport::periodChecks()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, box);
    MessageBoxRecorder boxes;
    graphOf(1, QStringLiteral("Склад"));
    ask(from, to, false);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isWritingEasyReport(), 60000);
    // size() is 0 for a file that does not exist, so this one value serves the accepted and the
    // refused rows alike.
    const bool written = QFileInfo(xlsxName(QStringLiteral("Журнал склада"), from, to)).size() > 0;
    if (box.isEmpty()) {
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(written);
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Ошибка задания даты отчета"));
        QCOMPARE(boxes.boxes.at(0).text, box);
        QVERIFY(!written);
    }
}

void TestGraphEasyReport::fiveSeriesGiveTwoPdfGroups()
{
    MessageBoxRecorder boxes;
    GraphModel *graph = graphOf(5, QStringLiteral("Цех"));
    graph->setAutoExportPdf(true);
    ask(QDate(2025, 3, 1), QDate(2025, 3, 7));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isWritingEasyReport(), 60000);
    const QString xlsx
        = xlsxName(QStringLiteral("Журнал склада"), QDate(2025, 3, 1), QDate(2025, 3, 7));
    const QJsonObject sheet
        = readXlsx(xlsx).value(QStringLiteral("sheets")).toArray().at(0).toObject();
    QCOMPARE(sheet.value(QStringLiteral("orientation")).toString(), QStringLiteral("landscape"));
    // One merged range each for the date, the five channels and the signature.
    QCOMPARE(sheet.value(QStringLiteral("merged")).toArray().size(), 7);
    QString pdf = xlsx;
    pdf.replace(QStringLiteral(".xlsx"), QStringLiteral(".pdf"));
    const QStringList pages = pdfPagesText(pdf);
    QCOMPARE(pages.size(), 2);
    // A PDF group holds four series, so the fifth moves to a second page. The total stands on the
    // last page: page 1 gives just its number, page 2 says 2 of 2.
    for (int i = 1; i <= 4; ++i)
        QVERIFY(has(pages.at(0), QStringLiteral("График Т%1").arg(i)));
    QVERIFY(!has(pages.at(0), QStringLiteral("График Т5")));
    QVERIFY(has(pages.at(1), QStringLiteral("График Т5")));
    QVERIFY(has(pages.at(0), QStringLiteral("Страница 1.")));
    QVERIFY(!has(pages.at(0), QStringLiteral("Страница 1 из")));
    QVERIFY(has(pages.at(1), QStringLiteral("Страница 2 из 2.")));
}

// Separates the reading from its answer: the second channel's days are read, but the signal that
// reports them is held back. The timeout then leaves a message and no files, yet the request stays
// open, so a late answer still completes it.
void TestGraphEasyReport::noFilesWhileAnAnswerIsMissing()
{
    QtMessageRecorder messages;
    graphOf(2, QStringLiteral("Склад"));
    IChannel *silent = channels.at(1);
    // The days are read on the cache thread; the silent channel's answer is swallowed.
    silent->blockSignals(true);
    ask(QDate(2025, 3, 1), QDate(2025, 3, 2));
    auto *timer = form->findChild<QTimer *>(QStringLiteral("easyReportTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 7000);
    // The signals may be let through again only when the days are there; unblocked sooner, the
    // answer could still get out and complete the journal.
    QTRY_VERIFY_WITH_TIMEOUT(!silent->getEasyReportData()->days.isEmpty(), 10000);
    silent->blockSignals(false);
    // A second press while the answers are awaited is refused.
    {
        MessageBoxRecorder boxes;
        ask(QDate(2025, 3, 1), QDate(2025, 3, 2));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).text,
                 QStringLiteral("Упрощенный отчет уже создается. Дождитесь его окончания."));
    }
    // Raises the timeout by hand, which saves the wait of 7 s.
    QMetaObject::invokeMethod(timer, "timeout");
    QVERIFY(messages.contains(QStringLiteral("Not All Data load for fast report!"),
                              QStringLiteral("Critical")));
    QVERIFY(!form->isWritingEasyReport());
    const QString xlsx
        = xlsxName(QStringLiteral("Журнал склада"), QDate(2025, 3, 1), QDate(2025, 3, 2));
    QVERIFY(!QFileInfo::exists(xlsx));
    // The late answer completes the count: the journal is built then.
    emit silent->cacheEasyReportReady(silent->getId());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isWritingEasyReport(), 60000);
    QVERIFY(QFileInfo(xlsx).size() > 0);
}

// The graph is settled when the form opens, not when its answers come back. Otherwise the settings
// and the journal would go to the graph bound last, which has more series than the first.
void TestGraphEasyReport::formLeftOpenReportsOnTheGraphItWasOpenedFor()
{
    MessageBoxRecorder boxes;
    GraphModel *first = graphOf(1, QStringLiteral("Склад"));
    form->findChild<QPushButton *>(QStringLiteral("btnEasyReport"))->click();
    EasyReport *easy = openForm();
    QVERIFY(easy);
    // Another graph is bound while the form stays open.
    GraphModel *second = graphOf(2, QStringLiteral("Цех"));
    QCOMPARE(form->getGraphModel(), second);
    easy->setGraphName(QStringLiteral("Журнал склада"));
    easy->setPath(path(QStringLiteral("journals")));
    easy->setDateStart(QDate(2025, 3, 1));
    easy->setDateEnd(QDate(2025, 3, 3));
    easy->findChild<QPushButton *>(QStringLiteral("btnMadeReport"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isWritingEasyReport(), 60000);
    QCOMPARE(first->getEReportDiffGraphName(), QStringLiteral("Журнал склада"));
    QVERIFY(second->getEReportDiffGraphName().isEmpty());
    const QString xlsx
        = xlsxName(QStringLiteral("Журнал склада"), QDate(2025, 3, 1), QDate(2025, 3, 3));
    const QJsonObject sheet
        = readXlsx(xlsx).value(QStringLiteral("sheets")).toArray().at(0).toObject();
    // "Дата", one channel, "Подпись": the first graph's one series.
    QCOMPARE(sheet.value(QStringLiteral("merged")).toArray().size(), 3);
}

void TestGraphEasyReport::clientAsksTheServingWorkstation()
{
    MessageBoxRecorder boxes;
    graphOf(1, QStringLiteral("Склад"));
    IChannel *channel = channels.first();
    // The mode is on for the request alone and is reset before the first check, since a failed
    // check leaves the function and would leave the mode set.
    clientMode = true;
    ask(QDate(2025, 3, 4), QDate(2025, 3, 5));
    clientMode = false;
    // Nothing is read here: the journal waits for the serving workstation's answer.
    QVERIFY(channel->getEasyReportData()->days.isEmpty());
    const QString xlsx
        = xlsxName(QStringLiteral("Журнал склада"), QDate(2025, 3, 4), QDate(2025, 3, 5));
    QTest::qWait(50);
    QVERIFY(!QFileInfo::exists(xlsx));
    QVariantMap answer;
    // The lists hold one entry per day from fromDT on, here 4 and 5 March: v1 with t1 for the
    // first time of day, v2 with t2 for the second. Values are in hundredths.
    answer.insert(QStringLiteral("chID"), channel->getId());
    answer.insert(QStringLiteral("fromDT"), QStringLiteral("04.03.2025"));
    answer.insert(QStringLiteral("time1"), QStringLiteral("08:00"));
    answer.insert(QStringLiteral("time2"), QStringLiteral("17:00"));
    answer.insert(QStringLiteral("v1"), QVariantList {2192, 2300});
    answer.insert(QStringLiteral("v2"), QVariantList {2246, 2310});
    answer.insert(QStringLiteral("t1"), QVariantList {QTime(8, 0), QTime(8, 0)});
    answer.insert(QStringLiteral("t2"), QVariantList {QTime(17, 0), QTime(17, 0)});
    ChannelGetEasyReportValueFromNetPollCommand::instance().parseAnswer(answer);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isWritingEasyReport(), 60000);
    QVERIFY2(QFileInfo(xlsx).size() > 0, qPrintable(xlsx));
    const QJsonObject cells = readXlsx(xlsx)
                                  .value(QStringLiteral("sheets"))
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value(QStringLiteral("cells"))
                                  .toObject();
    // 2300 is printed as 23, without zeros after the comma. The channel's own ramp would give
    // 27,68 at 08:00 on 5 March, sample 720 + 48, so a match shows that the values came from the
    // answer. Where the cell stands does not matter here.
    bool found = false;
    for (auto it = cells.begin(); it != cells.end(); ++it)
        found = found
            || it.value().toObject().value(QStringLiteral("value")).toString()
                == QStringLiteral("23 (08:00)");
    QVERIFY(found);
}

VELTONIMAR_TEST_MAIN(TestGraphEasyReport)
#include "tst_grapheasyreport.moc"
