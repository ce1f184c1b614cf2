/*
 * Puts two test doubles in place of process-wide hooks while they live: one takes over the Qt
 * message handler, the other is handed to setMessageBoxes. The message handler is a static
 * function, so it finds its object through a file-level pointer and appends to a list that the
 * query methods read as a copy. The box recorder notes each call in public lists and takes its
 * answers from queues the test fills beforehand. A used-up queue gives the preset answer for a box
 * and a cancelled chooser otherwise.
 */
#include "recorders.h"

#include <QFileInfo>

namespace {
// Guarded by activeMutex, which the handler holds for its whole run, so a recorder cannot be
// destroyed while a message from another thread is being added to it.
QtMessageRecorder *activeRecorder = nullptr;
QMutex activeMutex;
} // namespace

QtMessageRecorder::QtMessageRecorder()
{
    QMutexLocker lock(&activeMutex);
    activeRecorder = this;
    // Installed under the lock: a message logged by another thread right now waits in the handler
    // until m_previous is set.
    m_previous = qInstallMessageHandler(&QtMessageRecorder::handler);
}

QtMessageRecorder::~QtMessageRecorder()
{
    QMutexLocker lock(&activeMutex);
    qInstallMessageHandler(m_previous);
    activeRecorder = nullptr;
}

void QtMessageRecorder::handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    QMutexLocker lock(&activeMutex);
    // A thread that entered the handler just before the destructor took the lock finds null here,
    // and its message is dropped.
    if (!activeRecorder)
        return;
    // Test framework messages still reach the previous handler.
    if (type == QtFatalMsg && activeRecorder->m_previous)
        activeRecorder->m_previous(type, ctx, msg);
    // Lock order is activeMutex, then m_mutex; the query methods take m_mutex alone.
    QMutexLocker entries(&activeRecorder->m_mutex);
    activeRecorder->m_entries.append(
        {QString::fromUtf8(ctx.category ? ctx.category : "default"), msg});
}

QList<QtMessageRecorder::Entry> QtMessageRecorder::entries() const
{
    // The copy is made under the lock, so texts(), contains() and count() walk a snapshot while
    // other threads go on logging.
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QStringList QtMessageRecorder::texts() const
{
    QStringList out;
    for (const Entry &e : entries())
        out << e.text;
    return out;
}

bool QtMessageRecorder::contains(const QString &text, const QString &category) const
{
    for (const Entry &e : entries()) {
        // The text matches as a case-sensitive part of the message, the category only as a whole.
        if (e.text.contains(text) && (category.isEmpty() || e.category == category))
            return true;
    }
    return false;
}

int QtMessageRecorder::count(const QString &text) const
{
    int n = 0;
    // Counts messages, not occurrences: "retry, retry" adds 1 for "retry".
    for (const Entry &e : entries())
        n += e.text.contains(text) ? 1 : 0;
    return n;
}

void QtMessageRecorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

MessageBoxRecorder::MessageBoxRecorder()
{
    setMessageBoxes(this);
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageBoxes(nullptr);
}

QMessageBox::StandardButton MessageBoxRecorder::nextAnswer()
{
    // With answers {No} and answer Ok, the first box gets No and each later one Ok.
    return answers.isEmpty() ? answer : answers.takeFirst();
}

QMessageBox::StandardButton MessageBoxRecorder::warning(QWidget *, const QString &title,
                                                        const QString &text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    boxes.append({QStringLiteral("warning"), title, text, buttons, defaultButton});
    return nextAnswer();
}

QMessageBox::StandardButton MessageBoxRecorder::critical(QWidget *, const QString &title,
                                                         const QString &text,
                                                         QMessageBox::StandardButtons buttons)
{
    // This call has no default button to pass on, so NoButton is recorded.
    boxes.append({QStringLiteral("critical"), title, text, buttons, QMessageBox::NoButton});
    return nextAnswer();
}

QMessageBox::StandardButton MessageBoxRecorder::information(QWidget *, const QString &title,
                                                            const QString &text,
                                                            QMessageBox::StandardButtons)
{
    boxes.append({QStringLiteral("information"), title, text});
    return nextAnswer();
}

void MessageBoxRecorder::notice(const QString &title, const QString &text)
{
    // Takes nothing from answers, so a notice between two questions does not shift their replies.
    boxes.append({QStringLiteral("notice"), title, text});
}

QMessageBox::StandardButton MessageBoxRecorder::question(QWidget *, const QString &title,
                                                         const QString &text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton defaultButton)
{
    boxes.append({QStringLiteral("question"), title, text, buttons, defaultButton});
    return nextAnswer();
}

QString MessageBoxRecorder::getOpenFileName(QWidget *parent, const QString &caption,
                                            const QString &dir, const QString &filter,
                                            QString *selectedFilter)
{
    asked.append({QStringLiteral("open"), caption, filter, dir, parent});
    const QString file = openFiles.isEmpty() ? QString() : openFiles.takeFirst();
    // The first of the offered filters: "Images (*.png);;All (*)" gives "Images (*.png)". A
    // cancelled chooser leaves the caller's value as it was.
    if (selectedFilter && !file.isEmpty())
        *selectedFilter = filter.section(QStringLiteral(";;"), 0, 0);
    return file;
}

QString MessageBoxRecorder::getSaveFileName(QWidget *parent, const QString &caption,
                                            const QString &dir, const QString &filter,
                                            QString *selectedFilter)
{
    asked.append({QStringLiteral("save"), caption, filter, dir, parent});
    const QString file = saveFiles.isEmpty() ? QString() : saveFiles.takeFirst();
    // Each call uses up one entry, even when the save is cancelled, so saveFilters must line up
    // with saveFiles; an empty string holds the place of a save that keeps the first filter.
    const QString chosen = saveFilters.isEmpty() ? QString() : saveFilters.takeFirst();
    if (selectedFilter && !file.isEmpty())
        *selectedFilter = chosen.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : chosen;
    return file;
}

QString MessageBoxRecorder::getExistingDirectory(QWidget *, const QString &caption,
                                                 const QString &dir)
{
    asked.append({QStringLiteral("folder"), caption, QString(), dir});
    return folders.isEmpty() ? QString() : folders.takeFirst();
}

QFont MessageBoxRecorder::getFont(bool *ok, const QFont &initial, QWidget *)
{
    asked.append({QStringLiteral("font"), initial.toString(), QString(), QString()});
    // Set before takeFirst() below, which may empty the list and turn the result into a cancel.
    if (ok)
        *ok = !fonts.isEmpty();
    return fonts.isEmpty() ? initial : fonts.takeFirst();
}

QColor MessageBoxRecorder::getColor(const QColor &, QWidget *, const QString &title,
                                    QColorDialog::ColorDialogOptions)
{
    asked.append({QStringLiteral("colour"), title, QString()});
    // An invalid colour is also what QColorDialog returns on cancel.
    return colours.isEmpty() ? QColor() : colours.takeFirst();
}

QString MessageBoxRecorder::getText(QWidget *, const QString &title, const QString &,
                                    const QString &, bool *ok)
{
    asked.append({QStringLiteral("text"), title, QString()});
    // Decided by the queue and not by the text, so a queued empty string counts as accepted with
    // nothing typed.
    const bool answered = !texts.isEmpty();
    if (ok)
        *ok = answered;
    return answered ? texts.takeFirst() : QString();
}

bool MessageBoxRecorder::choosePrinter(QPrinter *, QWidget *)
{
    asked.append({QStringLiteral("printer"), QString(), QString()});
    return printers.isEmpty() ? false : printers.takeFirst();
}

bool MessageBoxRecorder::openFolder(const QString &path)
{
    openedFolders.append(path);
    // Nothing is opened; the path is recorded either way, and the result is true only for an
    // existing folder.
    return QFileInfo(path).isDir();
}

void MessageBoxRecorder::showWhatsThis(const QPoint &globalPos, const QString &text)
{
    bubbles.append({globalPos, text});
}
