#include "base/desktopui.h"
#include "base/messageboxes.h"
#include "base/programdir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The words of Qt's own English buttons and standard dialogs (message boxes, file, folder,
// colour, font, text and printer choosers) that a Russian window must not show; "OK" too,
// which Qt's Russian catalogue keeps in Latin letters.
const QStringList qtEnglishWords
    = {"OK",     "Cancel", "Yes",       "No",         "Open",      "Save",    "Close",
       "Apply",  "Help",   "Abort",     "Retry",      "Ignore",    "Discard", "Look",
       "File",   "Files",  "Directory", "Find",       "Choose",    "Back",    "Forward",
       "Parent", "Create", "New",       "Folder",     "List",      "Detail",  "View",
       "Name",   "Size",   "Type",      "Date",       "Modified",  "Select",  "Color",
       "Basic",  "colors", "Custom",    "Add",        "Pick",      "Screen",  "Hue",
       "Sat",    "Val",    "Red",       "Green",      "Blue",      "Alpha",   "channel",
       "Font",   "style",  "Effects",   "Strikeout",  "Underline", "Sample",  "Writing",
       "System", "Print",  "Printer",   "Properties", "Options",   "Show",    "Details",
       "Enter",  "Reset",  "Restore",   "Defaults",   "All"};

// The words of the program's own English captions and filters, which come out Russian too.
const QStringList programEnglishWords
    = {"as", "file", "files", "HyperText", "Markup", "Language", "Graphic"};

// Every text a person reads in a dialog: its title, labels, buttons and their tips, group
// titles, column headers, the choices of its file-type list.
QStringList textsOf(QWidget *dialog)
{
    QStringList texts {dialog->windowTitle()};
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisibleTo(dialog))
            texts << label->text();
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(dialog))
            texts << button->text() << button->toolTip();
    for (QGroupBox *box : dialog->findChildren<QGroupBox *>())
        texts << box->title();
    for (QTreeView *view : dialog->findChildren<QTreeView *>()) {
        if (!view->isVisibleTo(dialog) || !view->model())
            continue;
        for (int c = 0; c < view->model()->columnCount(); ++c)
            texts << view->model()->headerData(c, Qt::Horizontal).toString();
    }
    if (auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count(); ++i)
            texts << types->itemText(i);
    }
    return texts;
}

// The English words of Qt's among the texts; what the caller gave (caption, filter) is left
// out, it is the program's and not Qt's.
QStringList englishWordsIn(const QStringList &texts, const QStringList &given)
{
    QStringList found;
    const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    for (QString text : texts) {
        for (const QString &g : given)
            if (!g.isEmpty())
                text.remove(g);
        text.remove(QLatin1Char('&'));
        for (const QString &word : text.split(separators, Qt::SkipEmptyParts))
            if ((qtEnglishWords.contains(word) || programEnglishWords.contains(word))
                && !found.contains(word))
                found << word;
    }
    return found;
}

// Runs open (which shows a modal dialog through the seam), takes the texts of the dialog once
// it is up and closes it.
QStringList textsOfModal(const std::function<void()> &open)
{
    QStringList texts;
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || seen)
            return;
        seen = true;
        texts = textsOf(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    open();
    poll.stop();
    if (!seen)
        texts << QStringLiteral("<no dialog>");
    return texts;
}

using OpenDialog = std::function<void(const QString &dir)>;

} // namespace

Q_DECLARE_METATYPE(OpenDialog)

class TestDesktopUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void qtTranslationsOfTheUsedModulesAreLoadedOnce();
    void russianLocaleFormatsNumbersAndDates();

    void seamDialogsSpeakNoEnglish_data();
    void seamDialogsSpeakNoEnglish();

    void wheelPassesOverAnUnfocusedEditorAndScrollsTheForm_data();
    void wheelPassesOverAnUnfocusedEditorAndScrollsTheForm();
    void readOnlyFieldsLookReadOnly();
    void groupBoxCaptionsHaveTheRoomOfTheirWholeText_data();
    void groupBoxCaptionsHaveTheRoomOfTheirWholeText();

    void programWritesBesideItselfOnlyWhenRunFromItsOwnFolder();

private:
    QStringList loaded;
};

void TestDesktopUi::initTestCase()
{
    loaded = installQtRussianTranslations();
    setUpRussianDesktop();
}

void TestDesktopUi::qtTranslationsOfTheUsedModulesAreLoadedOnce()
{
    QVERIFY2(loaded.size() == 3, qPrintable(loaded.join(QLatin1Char(' '))));
    QVERIFY(loaded.first().endsWith(QStringLiteral("qtbase_ru.qm")));
    QVERIFY(installQtRussianTranslations().isEmpty()); // nothing loaded twice
    // Qt's own standard button text comes out Russian.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    // The program's own choosers that translate an English source come out Russian too; a
    // text that no catalogue knows stays as it is.
    QCOMPARE(QCoreApplication::translate("SchemeForm", "Open Image"),
             QStringLiteral("Открыть изображение"));
    QCOMPARE(QCoreApplication::translate("ChannelIconsDialog", "Open File"),
             QStringLiteral("Открыть файл"));
    QCOMPARE(QCoreApplication::translate("MainWindow", "Save as"), QStringLiteral("Сохранить как"));
    QCOMPARE(QCoreApplication::translate("X", "Сохранить"), QStringLiteral("Сохранить"));
}

void TestDesktopUi::groupBoxCaptionsHaveTheRoomOfTheirWholeText_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("alignment");
    // Captions that end in a round letter, whose ink is narrower than its advance.
    QTest::newRow("left") << QStringLiteral("Событие потери связи - Не активно")
                          << int(Qt::AlignLeft);
    QTest::newRow("centre") << QStringLiteral("Событие потери связи - Не активно")
                            << int(Qt::AlignHCenter);
    QTest::newRow("mnemonic") << QStringLiteral("&Разрешения") << int(Qt::AlignLeft);
}

void TestDesktopUi::groupBoxCaptionsHaveTheRoomOfTheirWholeText()
{
    QFETCH(QString, caption);
    QFETCH(int, alignment);
    QGroupBox box(caption);
    box.setAlignment(alignment);
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(QStringLiteral("x")));
    box.resize(600, 100);
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.textAlignment = box.alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect room
        = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
    QVERIFY2(room.width() >= box.fontMetrics().size(Qt::TextShowMnemonic, caption).width(),
             qPrintable(QStringLiteral("%1 of %2")
                            .arg(room.width())
                            .arg(box.fontMetrics().size(Qt::TextShowMnemonic, caption).width())));
    QVERIFY(box.rect().contains(room));
}

void TestDesktopUi::russianLocaleFormatsNumbersAndDates()
{
    const QLocale locale;
    QCOMPARE(locale.language(), QLocale::Russian);
    QCOMPARE(locale.toString(1000), QStringLiteral("1\u00a0000"));
    QCOMPARE(locale.toString(2.5, 'f', 1), QStringLiteral("2,5"));
    QCOMPARE(locale.toString(QDate(2026, 12, 17), QStringLiteral("d MMM yyyy")),
             QStringLiteral("17 дек. 2026"));
    // A format the program gives itself stays as given.
    QCOMPARE(QDate(2026, 12, 17).toString(QStringLiteral("dd.MM.yyyy")),
             QStringLiteral("17.12.2026"));
}

void TestDesktopUi::seamDialogsSpeakNoEnglish_data()
{
    using Open = OpenDialog;
    QTest::addColumn<Open>("open");
    QTest::addColumn<QStringList>("given");

    // The journal's and the archive report's choosers pass their English captions and filters
    // through translation, as the window does; what comes out is Russian, so nothing of theirs
    // is left out of the check.
    const QString journalCaption = QCoreApplication::translate("MainWindow", "Save as");
    const QString journalFilters = QCoreApplication::translate(
        "MainWindow", "HyperText Markup Language file (*.html);;CSV файл(*.csv)");
    const QString archiveFilters = QCoreApplication::translate(
        "GraphFormArchiveChannels",
        "Excel files (*.xlsx);; Graphic Files(*.png);; PDF files(*.pdf)");
    QTest::newRow("warning, Yes/No/Cancel") << Open([](const QString &) {
        messageBoxes()->warning(nullptr, QStringLiteral("Внимание"), QStringLiteral("Текст"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }) << QStringList();
    QTest::newRow("information, Ok") << Open([](const QString &) {
        messageBoxes()->information(nullptr, QStringLiteral("Сведения"), QStringLiteral("Текст"));
    }) << QStringList();
    QTest::newRow("question, Save/Discard/Apply/Close") << Open([](const QString &) {
        messageBoxes()->question(nullptr, QStringLiteral("Вопрос"), QStringLiteral("Текст"),
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Apply
                                     | QMessageBox::Close);
    }) << QStringList();
    QTest::newRow("critical, Ok/Abort/Retry/Ignore") << Open([](const QString &) {
        messageBoxes()->critical(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Текст"),
                                 QMessageBox::Ok | QMessageBox::Abort | QMessageBox::Retry
                                     | QMessageBox::Ignore);
    }) << QStringList();
    // The journal's save dialog with the window's own caption and filters.
    QTest::newRow("save file (the journal's)")
        << Open([journalCaption, journalFilters](const QString &dir) {
               messageBoxes()->getSaveFileName(nullptr, journalCaption, dir, journalFilters);
           })
        << QStringList();
    QTest::newRow("save file (the archive report's)") << Open([archiveFilters](const QString &dir) {
        messageBoxes()->getSaveFileName(
            nullptr, QStringLiteral("Выбор папки для сохранения отчетов"), dir, archiveFilters);
    }) << QStringList();
    QTest::newRow("open file") << Open([](const QString &dir) {
        messageBoxes()->getOpenFileName(nullptr, QStringLiteral("Импортировать файл"), dir,
                                        QStringLiteral("Файлы (*.txt)"));
    }) << QStringList();
    QTest::newRow("folder") << Open([](const QString &dir) {
        messageBoxes()->getExistingDirectory(nullptr, QString(), dir);
    }) << QStringList();
    QTest::newRow("colour") << Open([](const QString &) {
        messageBoxes()->getColor(Qt::red, nullptr, QStringLiteral("Цвет"));
    }) << QStringList();
    QTest::newRow("font") << Open([](const QString &) {
        bool ok = false;
        messageBoxes()->getFont(&ok, QFont(), nullptr);
    }) << QStringList();
    QTest::newRow("text") << Open([](const QString &) {
        bool ok = false;
        messageBoxes()->getText(nullptr, QStringLiteral("Имя"), QStringLiteral("Имя:"), QString(),
                                &ok);
    }) << QStringList();
    QTest::newRow("printer") << Open([](const QString &) {
        QPrinter printer;
        messageBoxes()->choosePrinter(&printer, nullptr);
    }) << QStringList();
}

void TestDesktopUi::seamDialogsSpeakNoEnglish()
{
    QFETCH(OpenDialog, open);
    QFETCH(QStringList, given);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList texts = textsOfModal([&] { open(dir.path()); });
    QVERIFY2(!texts.contains(QStringLiteral("<no dialog>")), "no dialog was shown");
    const QStringList english = englishWordsIn(texts, given);
    QVERIFY2(english.isEmpty(),
             qPrintable(english.join(QLatin1Char(' ')) + QStringLiteral(" in: ")
                        + texts.join(QStringLiteral(" | "))));
}

void TestDesktopUi::wheelPassesOverAnUnfocusedEditorAndScrollsTheForm_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"spin", "double spin", "combo", "slider", "date and time"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestDesktopUi::wheelPassesOverAnUnfocusedEditorAndScrollsTheForm()
{
    QFETCH(QString, kind);
    QScrollArea area;
    area.resize(300, 200);
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    QWidget *editor = nullptr;
    std::function<QVariant()> value;
    if (kind == QLatin1String("spin")) {
        auto *spin = new QSpinBox;
        spin->setRange(-10, 10);
        editor = spin;
        value = [spin] {
            return QVariant(spin->value());
        };
    } else if (kind == QLatin1String("double spin")) {
        auto *spin = new QDoubleSpinBox;
        spin->setRange(-10, 10);
        editor = spin;
        value = [spin] {
            return QVariant(spin->value());
        };
    } else if (kind == QLatin1String("combo")) {
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в")});
        combo->setCurrentIndex(1);
        editor = combo;
        value = [combo] {
            return QVariant(combo->currentIndex());
        };
    } else if (kind == QLatin1String("slider")) {
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 10);
        slider->setValue(5);
        editor = slider;
        value = [slider] {
            return QVariant(slider->value());
        };
    } else {
        auto *edit = new QDateTimeEdit(QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
        editor = edit;
        value = [edit] {
            return QVariant(edit->dateTime());
        };
    }
    auto *other = new QLineEdit;
    layout->addWidget(other);
    layout->addWidget(editor);
    layout->addSpacing(1000);
    area.setWidget(form);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    other->setFocus();

    // The wheel would give the focus on its way over: the editor takes the focus only by a
    // click or the keyboard.
    QVERIFY(editor->focusPolicy() != Qt::WheelFocus);

    const QVariant before = value();
    const int scrolled = area.verticalScrollBar()->value();
    const QPoint centre = editor->rect().center();
    const auto turn = [&] {
        QWheelEvent wheel(centre, editor->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the window system delivers it: only such a wheel goes on to the parents and may
        // hand the focus to the widget under it.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(editor, &wheel);
    };
    turn();
    QCOMPARE(value(), before);
    QVERIFY(area.verticalScrollBar()->value() > scrolled); // the form scrolled instead
    QVERIFY(!editor->hasFocus());

    // With the keyboard focus the wheel changes the value, as the operator means it.
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    turn();
    QVERIFY(value() != before);
}

void TestDesktopUi::readOnlyFieldsLookReadOnly()
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *editable = new QLineEdit;
    auto *readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    auto *spin = new QSpinBox;
    layout->addWidget(editable);
    layout->addWidget(readOnly);
    layout->addWidget(spin);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QPalette application = QApplication::palette();
    QVERIFY(application.color(QPalette::Base) != application.color(QPalette::Window));
    QCOMPARE(readOnly->palette().color(QPalette::Base), application.color(QPalette::Window));
    QCOMPARE(editable->palette().color(QPalette::Base), application.color(QPalette::Base));

    // Changed later, the look follows both ways.
    spin->setReadOnly(true);
    QCOMPARE(spin->palette().color(QPalette::Base), application.color(QPalette::Window));
    readOnly->setReadOnly(false);
    QCOMPARE(readOnly->palette().color(QPalette::Base), application.color(QPalette::Base));
}

void TestDesktopUi::programWritesBesideItselfOnlyWhenRunFromItsOwnFolder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString data = tmp.filePath(QStringLiteral("data/KorvathWorks/Veltonimar"));

    // Run from its build or unpacked folder: the files go beside the program.
    const QString unpacked = tmp.filePath(QStringLiteral("unpacked"));
    QVERIFY(QDir().mkpath(unpacked));
    QCOMPARE(writableProgramDir(unpacked, data), unpacked);
    QVERIFY(!QFileInfo::exists(data));

    // Installed (share/veltonimar beside bin): the user's data folder, made at once.
    const QString bin = tmp.filePath(QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("usr/share/veltonimar"))));
    QCOMPARE(installedDataDir(bin), tmp.filePath(QStringLiteral("usr/share/veltonimar")));
    QCOMPARE(writableProgramDir(bin, data), data);
    QVERIFY(QFileInfo(data).isDir());

    // A folder that is not there to write.
    QCOMPARE(writableProgramDir(tmp.filePath(QStringLiteral("gone")), data), data);
    QVERIFY(installedDataDir(unpacked).isEmpty());
}

QTEST_MAIN(TestDesktopUi)
#include "tst_desktopui.moc"
