/*
 * Routes message boxes, choosers and a few desktop actions through one replaceable object.
 * messageBoxes() hands out the installed replacement, or else a built-in default that inherits the
 * choosers, critical and notice from the base class and adds the three boxes the base leaves
 * abstract. Whatever would show a widget first checks that a widget application exists; without
 * one the choosers answer as if cancelled, and the boxes go to the log with a button picked by
 * rule. The installed pointer and the notices still open live in function statics without a lock.
 */
#include "base/messageboxes.h"

#include "base/debuglog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHash>
#include <QInputDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <QWhatsThis>

namespace {
// The cast looks at the real type of the application object, so it gives null for a console
// application and also when no application object exists yet. Creating a widget in either state
// would abort the program.
bool widgetApplication()
{
    return qobject_cast<QApplication *>(qApp) != nullptr;
}
} // namespace

// The empty string without widgets is the same answer as a cancelled dialog, so callers need one
// check for both. selectedFilter is then left as the caller set it.
QString IMessageBoxes::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter, QString *selectedFilter)
{
    if (!widgetApplication())
        return QString();
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

QString IMessageBoxes::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter, QString *selectedFilter)
{
    if (!widgetApplication())
        return QString();
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString IMessageBoxes::getExistingDirectory(QWidget *parent, const QString &caption,
                                            const QString &dir)
{
    if (!widgetApplication())
        return QString();
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QColor IMessageBoxes::getColor(const QColor &initial, QWidget *parent, const QString &title,
                               QColorDialog::ColorDialogOptions options)
{
    // A default-built QColor is invalid, which is also what the dialog returns on cancel.
    if (!widgetApplication())
        return QColor();
    return QColorDialog::getColor(initial, parent, title, options);
}

QFont IMessageBoxes::getFont(bool *ok, const QFont &initial, QWidget *parent)
{
    if (!widgetApplication()) {
        if (ok)
            *ok = false;
        // The initial font comes back unchanged, so a caller that passes no ok pointer simply
        // keeps the font it had.
        return initial;
    }
    return QFontDialog::getFont(ok, initial, parent);
}

QString IMessageBoxes::getText(QWidget *parent, const QString &title, const QString &label,
                               const QString &text, bool *ok)
{
    if (!widgetApplication()) {
        if (ok)
            *ok = false;
        return QString();
    }
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

bool IMessageBoxes::choosePrinter(QPrinter *printer, QWidget *parent)
{
    if (!widgetApplication() || !printer)
        return false;
    QPrintDialog dialog(printer, parent);
    // exec blocks the caller in an event loop of its own until the dialog closes, so timers and
    // other events still run meanwhile.
    return dialog.exec() == QDialog::Accepted;
}

QMessageBox::StandardButton IMessageBoxes::critical(QWidget *parent, const QString &title,
                                                    const QString &text,
                                                    QMessageBox::StandardButtons buttons)
{
    if (!widgetApplication()) {
        qCDebug(logCategoryWarning).noquote() << "Message box critical" << title << ":" << text;
        // Ok is answered only if the caller offered it; a set such as Retry | Abort yields
        // NoButton, so callers with other buttons must handle that value. This differs from
        // report() below, which looks for Cancel first.
        return (buttons & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
    }
    return QMessageBox::critical(parent, title, text, buttons);
}

bool IMessageBoxes::openFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (path.isEmpty() || !folder.isDir())
        return false;
    // The path is made absolute because a relative one would give a file URL without a root, which
    // the desktop cannot resolve against this program's working directory.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()));
}

void IMessageBoxes::showWhatsThis(const QPoint &globalPos, const QString &text)
{
    if (widgetApplication())
        QWhatsThis::showText(globalPos, text);
}

void IMessageBoxes::notice(const QString &title, const QString &text)
{
    if (!widgetApplication()) {
        qCDebug(logCategoryWarning).noquote() << "Notice" << title << ":" << text;
        return;
    }
    // One box per title: a notice repeated (a login refused at every retry) replaces the text
    // of the one still open instead of piling boxes up.
    static QHash<QString, QPointer<QMessageBox>> open;
    // A reference into the hash, so that the assignment below stores the new box under its title.
    // The entry stays after the box is gone, but its QPointer reads null then.
    QPointer<QMessageBox> &box = open[title];
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
        // Closing deletes the box, which clears the QPointer; the next notice with this title
        // therefore builds a new box instead of using a dead one.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    box->setText(text);
    box->show();
    // A box that was already open may lie behind other windows, and show() alone would not bring
    // it forward.
    box->raise();
}

namespace {

// Used while no replacement is installed. Its three overrides pass the arguments on to the real
// boxes, or to report() without widgets, where defaultButton plays no part in the answer.
class DefaultMessageBoxes : public IMessageBoxes
{
public:
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        if (!widgetsAvailable())
            return report("warning", title, text, buttons);
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons) override
    {
        if (!widgetsAvailable())
            return report("information", title, text, buttons);
        return QMessageBox::information(parent, title, text, buttons);
    }
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        if (!widgetsAvailable())
            return report("question", title, text, buttons);
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    }

private:
    static bool widgetsAvailable() { return qobject_cast<QApplication *>(qApp) != nullptr; }

    // Without a widget application nobody can answer: the box is logged and the most
    // cautious button of the set (Cancel, then No, then the first one) is the answer.
    static QMessageBox::StandardButton report(const char *kind, const QString &title,
                                              const QString &text,
                                              QMessageBox::StandardButtons buttons)
    {
        qCDebug(logCategoryWarning).noquote() << "Message box" << kind << title << ":" << text;
        if (buttons & QMessageBox::Cancel)
            return QMessageBox::Cancel;
        if (buttons & QMessageBox::No)
            return QMessageBox::No;
        // Standard buttons are single bits, so shifting left visits them from the lowest value up.
        // Ignore | Retry gives Retry, the lower bit, whatever order the caller wrote them in; an
        // empty set falls through to NoButton.
        for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
            if (buttons & b)
                return QMessageBox::StandardButton(b);
        }
        return QMessageBox::NoButton;
    }
};

// Returns the pointer by reference, so setMessageBoxes can assign through the same function that
// messageBoxes reads.
IMessageBoxes *&installed()
{
    static IMessageBoxes *boxes = nullptr;
    return boxes;
}

} // namespace

IMessageBoxes *messageBoxes()
{
    static DefaultMessageBoxes defaults;
    return installed() ? installed() : &defaults;
}

void setMessageBoxes(IMessageBoxes *boxes)
{
    // Only the pointer is kept: the replacement must stay alive until another one, or null, is set
    // here.
    installed() = boxes;
}
