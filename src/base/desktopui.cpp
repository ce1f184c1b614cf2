#include "base/desktopui.h"

#include "base/debuglog.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionGroupBox>
#include <QTranslator>

namespace {

// The Qt modules whose texts a person can meet in the window.
const char *const qtCatalogues[] = {"qtbase", "qtmultimedia", "qtserialport"};

// Marks a widget whose base colour this filter changed, so that only those are given back.
const char *const readOnlyLookProperty = "veltoReadOnlyLook";

bool takesWheelOnlyWithFocus(const QWidget *widget)
{
    if (qobject_cast<const QScrollBar *>(widget))
        return false; // a scroll bar is what the wheel is for
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSlider *>(widget);
}

bool hasKeyboardFocus(const QWidget *widget)
{
    if (widget->hasFocus())
        return true;
    const QWidget *focused = QApplication::focusWidget();
    return focused && widget->isAncestorOf(focused);
}

bool isReadOnlyEdit(const QWidget *widget, bool *known)
{
    *known = true;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget)) {
        // The edit inside a spin box or a combo box follows its owner.
        if (qobject_cast<const QAbstractSpinBox *>(line->parentWidget())
            || qobject_cast<const QComboBox *>(line->parentWidget()))
            return false;
        return line->isReadOnly();
    }
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return spin->isReadOnly();
    *known = false;
    return false;
}

// A read-only field (a line or a spin box; text views are read-only by nature) gets the window's
// colour as its base; an editable one given back the application's base, only where this filter had
// changed it.
void applyReadOnlyLook(QWidget *widget)
{
    bool known = false;
    const bool readOnly = isReadOnlyEdit(widget, &known);
    if (!known)
        return;
    const bool marked = widget->property(readOnlyLookProperty).toBool();
    if (readOnly == marked)
        return;
    QPalette palette = widget->palette();
    const QPalette application = QApplication::palette(widget);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base,
                         readOnly ? application.color(group, QPalette::Window)
                                  : application.color(group, QPalette::Base));
    widget->setPalette(palette);
    widget->setProperty(readOnlyLookProperty, readOnly);
}

// The program's own texts that its windows pass through translation with an English source
// (chooser captions and filters): their Russian. Any other text is left to the next catalogue.
class ProgramTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        static const QHash<QString, QString> russian = {
            {QStringLiteral("Open Image"), QStringLiteral("Открыть изображение")},
            {QStringLiteral("Image Files (*.png *.jpg *.jpeg *.bmp)"),
             QStringLiteral("Файлы изображений (*.png *.jpg *.jpeg *.bmp)")},
            {QStringLiteral("Open File"), QStringLiteral("Открыть файл")},
            {QStringLiteral("Exe files (mysqldump.exe mysqldump mariadb-dump)"),
             QStringLiteral("Программа выгрузки (mysqldump.exe mysqldump mariadb-dump)")},
            {QStringLiteral("SQL files (*.sql)"), QStringLiteral("Файлы SQL (*.sql)")},
            {QStringLiteral("Save as"), QStringLiteral("Сохранить как")},
            {QStringLiteral("HyperText Markup Language file (*.html);;CSV файл(*.csv)"),
             QStringLiteral("Файл HTML (*.html);;CSV файл(*.csv)")},
            {QStringLiteral("Excel files (*.xlsx);; Graphic Files(*.png);; PDF files(*.pdf)"),
             QStringLiteral("Файлы Excel (*.xlsx);;Рисунки (*.png);;Файлы PDF (*.pdf)")},
        };
        return russian.value(QString::fromUtf8(sourceText));
    }
    bool isEmpty() const override { return false; }
};

// Qt's Russian catalogue keeps the standard button "OK" in Latin letters: the buttons of Qt's
// boxes and dialogs say "ОК" instead. Only Qt's own contexts; the program's texts are its own.
class StandardButtonTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        static const QSet<QByteArray> qtContexts
            = {"QPlatformTheme", "QDialogButtonBox", "QMessageBox", "QErrorMessage", "QWizard"};
        if (!context || !sourceText || !qtContexts.contains(QByteArray(context)))
            return QString();
        const QByteArray source(sourceText);
        if (source == "OK")
            return QStringLiteral("ОК");
        if (source == "&OK")
            return QStringLiteral("&ОК");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

class InputGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (watched->isWidgetType()) {
                auto *widget = static_cast<QWidget *>(watched);
                // A wheel focus would let the wheel take the focus on its way over the field
                // and then change its value.
                if (takesWheelOnlyWithFocus(widget) && widget->focusPolicy() == Qt::WheelFocus)
                    widget->setFocusPolicy(Qt::StrongFocus);
                applyReadOnlyLook(widget);
            }
            break;
        case QEvent::ReadOnlyChange:
            if (watched->isWidgetType())
                applyReadOnlyLook(static_cast<QWidget *>(watched));
            break;
        case QEvent::Wheel:
            if (watched->isWidgetType()) {
                auto *widget = static_cast<QWidget *>(watched);
                if (takesWheelOnlyWithFocus(widget) && !hasKeyboardFocus(widget)) {
                    // Ignored and filtered: the widget never sees it and the wheel goes on to
                    // the parent (the scroll area around the form).
                    event->ignore();
                    return true;
                }
            }
            break;
        default:
            break;
        }
        return false;
    }
};

// The application's own style but for the room of a group box's caption, which is made as wide
// as the caption's text is drawn.
class WholeCaptionStyle : public QProxyStyle
{
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
        if (control != CC_GroupBox || subControl != SC_GroupBoxLabel)
            return rect;
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (!box || box->text.isEmpty())
            return rect;
        const int whole = box->fontMetrics.size(Qt::TextShowMnemonic, box->text).width() + 2;
        const int missing = whole - rect.width();
        if (missing <= 0)
            return rect;
        if (box->textAlignment & Qt::AlignRight)
            rect.setLeft(rect.left() - missing);
        else if (box->textAlignment & Qt::AlignHCenter)
            rect.adjust(-missing / 2, 0, missing - missing / 2, 0);
        else
            rect.setRight(rect.right() + missing);
        return rect;
    }
};

} // namespace

QStringList installQtRussianTranslations()
{
    static bool done = false;
    QStringList loaded;
    if (done || !QCoreApplication::instance())
        return loaded;
    done = true;
    // Installed first, so searched last: Qt's own catalogues never see the program's texts.
    QCoreApplication::installTranslator(new ProgramTranslator(QCoreApplication::instance()));
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : qtCatalogues) {
        const QString name = QLatin1String(catalogue) + QStringLiteral("_ru");
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(name, folder)) {
            writeDebugLogByType(QStringLiteral("Qt translation %1.qm not found in %2")
                                    .arg(name, QDir::toNativeSeparators(folder)),
                                2);
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        loaded << QDir(folder).filePath(name + QStringLiteral(".qm"));
    }
    // Last, so searched first.
    QCoreApplication::installTranslator(new StandardButtonTranslator(QCoreApplication::instance()));
    return loaded;
}

void useRussianLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void installInputGuards()
{
    static QPointer<InputGuard> guard;
    if (guard || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    guard = new InputGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

void installWholeCaptionStyle()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || dynamic_cast<WholeCaptionStyle *>(QApplication::style()))
        return;
    // Without a base the proxy wraps the style the application would have had.
    QApplication::setStyle(new WholeCaptionStyle);
}

void setUpRussianDesktop()
{
    useRussianLocale();
    installQtRussianTranslations();
    installInputGuards();
    installWholeCaptionStyle();
}
