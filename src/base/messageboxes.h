#pragma once

#include <QColor>
#include <QColorDialog>
#include <QFont>
#include <QMessageBox>
#include <QPoint>
#include <QString>

class QPrinter;
class QWidget;

// The one seam through which the program shows message boxes and the standard choosers
// (files, folders, colours, a line of text, a printer), opens a folder on the desktop and
// shows a What's This bubble, so that headless runs and tests can see and answer them. The
// default shows the real box when a widget application runs and otherwise writes the text to
// the Qt message log. The choosers have defaults of their own, so an answerer overrides only
// what its test asks.
class IMessageBoxes
{
public:
    virtual ~IMessageBoxes() = default;
    // defaultButton is the button that Enter presses; NoButton lets the box choose.
    virtual QMessageBox::StandardButton
    warning(QWidget *parent, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
        = 0;
    virtual QMessageBox::StandardButton
    information(QWidget *parent, const QString &title, const QString &text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok)
        = 0;
    // defaultButton is the button that Enter presses; NoButton lets the box choose.
    virtual QMessageBox::StandardButton
    question(QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
        = 0;
    // An error the user must see; by default the critical box, or the log without widgets.
    virtual QMessageBox::StandardButton
    critical(QWidget *parent, const QString &title, const QString &text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    // A file to read; empty when cancelled. selectedFilter, when given, receives the filter
    // the user chose.
    virtual QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter = nullptr);
    // A file to write; empty when cancelled. selectedFilter, when given, receives the filter
    // the user chose (a missing suffix is taken from it).
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter = nullptr);
    // An existing folder; empty when cancelled.
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir);
    // A colour; invalid when cancelled.
    virtual QColor getColor(const QColor &initial, QWidget *parent, const QString &title,
                            QColorDialog::ColorDialogOptions options = {});
    // A font, preset with the initial one; *ok tells whether it was accepted.
    virtual QFont getFont(bool *ok, const QFont &initial, QWidget *parent);
    // A line of text; *ok tells whether it was accepted.
    virtual QString getText(QWidget *parent, const QString &title, const QString &label,
                            const QString &text, bool *ok);
    // Lets the user set up the printer; false when cancelled.
    virtual bool choosePrinter(QPrinter *printer, QWidget *parent);
    // Opens an existing folder in the desktop's file manager (never a file, never through a
    // shell); false for a path that is no folder or when the desktop refuses.
    virtual bool openFolder(const QString &path);
    // A What's This bubble with the text at the global position.
    virtual void showWhatsThis(const QPoint &globalPos, const QString &text);
    // A warning that holds nobody up: the box is shown and the caller goes on at once (a
    // handler of the network or a timer must not wait for a click). Without widgets the text
    // goes to the Qt message log.
    virtual void notice(const QString &title, const QString &text);
};

IMessageBoxes *messageBoxes();
// Installs a replacement (not owned); null restores the default.
void setMessageBoxes(IMessageBoxes *boxes);
