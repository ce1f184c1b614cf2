#pragma once

#include "base/messageboxes.h"

#include <QList>
#include <QMutex>
#include <QPair>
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
    QMessageBox::StandardButton critical(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons) override;
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    // A box that waits for nobody: recorded as "notice", answered by nobody.
    void notice(const QString &title, const QString &text) override;

    // The choosers answer from these lists in turn (cancelled once a list is used up) and
    // record what they were asked: "open", "save", "folder", "colour", "text", "printer",
    // each with its caption and, for the file choosers, the filter.
    struct Asked
    {
        QString kind;
        QString caption;
        QString filter;
        // The folder the chooser was to start in.
        QString dir;
        // The widget the chooser was opened over.
        QWidget *parent = nullptr;
    };
    QList<Asked> asked;
    QStringList openFiles;
    QStringList saveFiles;
    // The filter each save answer claims the user chose; empty: the first of the offered.
    QStringList saveFilters;
    QStringList folders;
    QList<QColor> colours;
    QList<QFont> fonts;
    QStringList texts;
    QList<bool> printers;
    // Folders the program asked to open, and What's This bubbles shown.
    QStringList openedFolders;
    QList<QPair<QPoint, QString>> bubbles;

    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter, QString *selectedFilter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter, QString *selectedFilter) override;
    QString getExistingDirectory(QWidget *, const QString &caption, const QString &dir) override;
    QColor getColor(const QColor &, QWidget *, const QString &title,
                    QColorDialog::ColorDialogOptions) override;
    QString getText(QWidget *, const QString &title, const QString &, const QString &,
                    bool *ok) override;
    QFont getFont(bool *ok, const QFont &initial, QWidget *) override;
    bool choosePrinter(QPrinter *, QWidget *) override;
    bool openFolder(const QString &path) override;
    void showWhatsThis(const QPoint &globalPos, const QString &text) override;

private:
    QMessageBox::StandardButton nextAnswer();
};
