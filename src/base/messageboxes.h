#pragma once

#include <QMessageBox>
#include <QString>

class QPoint;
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
    // A short note in a What's This bubble at a point of the screen; it asks nothing and
    // goes at the next click.
    virtual void whatsThis(const QPoint &globalPos, const QString &text, QWidget *widget) = 0;
};

IMessageBoxes *messageBoxes();
// Installs a replacement (not owned); null restores the default.
void setMessageBoxes(IMessageBoxes *boxes);
