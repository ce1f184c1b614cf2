#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The one seam through which the program shows message boxes, so that headless runs
// and tests can see and answer them. The default shows the real box when a widget
// application runs and otherwise writes the text to the Qt message log.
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

    // The file and folder choices and the desktop's file manager go through the same seam.
    // The defaults show the real dialogs (an empty answer without a widget application) and
    // ask the desktop to show the folder.

    // A folder chosen in a dialog that lists folders only, starting in dir; empty when
    // cancelled.
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir);
    // A file name to save to, chosen in a dialog starting in dir with the filters; empty when
    // cancelled. selectedFilter, when given, receives the filter the user chose.
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter, QString *selectedFilter = nullptr);
    // Shows the folder in the desktop's file manager. Only an existing folder is shown, as a
    // local file URL (never a text the shell could read as something else); false otherwise.
    virtual bool openFolder(const QString &path);
};

IMessageBoxes *messageBoxes();
// Installs a replacement (not owned); null restores the default.
void setMessageBoxes(IMessageBoxes *boxes);
