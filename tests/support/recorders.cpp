#include "recorders.h"

namespace {
QtMessageRecorder *activeRecorder = nullptr;
QMutex activeMutex;
} // namespace

QtMessageRecorder::QtMessageRecorder()
{
    QMutexLocker lock(&activeMutex);
    activeRecorder = this;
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
    if (!activeRecorder)
        return;
    // Test framework messages still reach the previous handler.
    if (type == QtFatalMsg && activeRecorder->m_previous)
        activeRecorder->m_previous(type, ctx, msg);
    QMutexLocker entries(&activeRecorder->m_mutex);
    activeRecorder->m_entries.append(
        {QString::fromUtf8(ctx.category ? ctx.category : "default"), msg});
}

QList<QtMessageRecorder::Entry> QtMessageRecorder::entries() const
{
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
        if (e.text.contains(text) && (category.isEmpty() || e.category == category))
            return true;
    }
    return false;
}

int QtMessageRecorder::count(const QString &text) const
{
    int n = 0;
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

QMessageBox::StandardButton MessageBoxRecorder::information(QWidget *, const QString &title,
                                                            const QString &text,
                                                            QMessageBox::StandardButtons)
{
    boxes.append({QStringLiteral("information"), title, text});
    return nextAnswer();
}

QMessageBox::StandardButton MessageBoxRecorder::question(QWidget *, const QString &title,
                                                         const QString &text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton defaultButton)
{
    boxes.append({QStringLiteral("question"), title, text, buttons, defaultButton});
    return nextAnswer();
}

void MessageBoxRecorder::whatsThis(const QPoint &globalPos, const QString &text, QWidget *)
{
    boxes.append({QStringLiteral("whatsThis"), QString(), text});
    at.append(globalPos);
}
