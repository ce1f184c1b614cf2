#include "base/messageboxes.h"

#include "base/debuglog.h"

#include <QApplication>
#include <QWhatsThis>

namespace {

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
    void whatsThis(const QPoint &globalPos, const QString &text, QWidget *widget) override
    {
        if (!widgetsAvailable()) {
            report("whatsThis", QString(), text, QMessageBox::NoButton);
            return;
        }
        QWhatsThis::showText(globalPos, text, widget);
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
        for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
            if (buttons & b)
                return QMessageBox::StandardButton(b);
        }
        return QMessageBox::NoButton;
    }
};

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
    installed() = boxes;
}
