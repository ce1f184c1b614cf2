#pragma once

#include "base/messageboxes.h"

#include <QList>
#include <QMutex>
#include <QPoint>
#include <QString>
#include <QStringList>

// Records the Qt messages of the process while it lives (category and text), and
// passes nothing on, so tests can assert on what the program logs.
class QtMessageRecorder
{
public:
    struct Entry
    {
        QString category;
        QString text;
    };
    QtMessageRecorder();
    ~QtMessageRecorder();
    QList<Entry> entries() const;
    QStringList texts() const;
    // Whether some recorded message contains the text (in the category, when given).
    bool contains(const QString &text, const QString &category = QString()) const;
    int count(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &);
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    QtMessageHandler m_previous = nullptr;
};

// Answers message boxes with preset buttons and records what they said.
class MessageBoxRecorder : public IMessageBoxes
{
public:
    struct Box
    {
        QString kind;
        QString title;
        QString text;
        // Kept for questions and warnings.
        QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };
    MessageBoxRecorder();
    ~MessageBoxRecorder() override;
    QList<Box> boxes;
    // The answers of the next boxes in turn; `answer` once they are used up.
    QList<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    QMessageBox::StandardButton warning(QWidget *, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton information(QWidget *, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons) override;
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    // Recorded as kind "whatsThis" with the text; the point is kept in `at`.
    void whatsThis(const QPoint &globalPos, const QString &text, QWidget *) override;
    QList<QPoint> at;

private:
    QMessageBox::StandardButton nextAnswer();
};
