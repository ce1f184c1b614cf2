#include "base/settingsfile.h"
#include "mainwindow/mainwindow.h"

#include <QSettings>
#include <QSplitter>

namespace {

const QString windowGeometryKey = QStringLiteral("StartAndClose/MainWindowGeometry");
// One key per splitter of the window, after its object name.
const QString splitterKeyPrefix = QStringLiteral("StartAndClose/SplitterState_");

// The window's own splitters, by name. Those of the pages shown in the central stack (the graph
// and scheme editors have one named "splitter" too) are not the window's: kept under the same
// key, their state would come back on the window's splitter, orientation and all.
QList<QSplitter *> namedSplitters(const QWidget *window, const QWidget *pages)
{
    QList<QSplitter *> named;
    for (QSplitter *splitter : window->findChildren<QSplitter *>()) {
        if (!splitter->objectName().isEmpty() && !pages->isAncestorOf(splitter))
            named.append(splitter);
    }
    return named;
}

} // namespace

void MainWindow::keepWindowGeometry()
{
    QSettings *settings = settingsStore();
    settings->setValue(windowGeometryKey, saveGeometry());
    for (QSplitter *splitter : namedSplitters(this, getCentralStackedWidget()))
        settings->setValue(splitterKeyPrefix + splitter->objectName(), splitter->saveState());
}

void MainWindow::restoreWindowGeometry()
{
    QSettings *settings = settingsStore();
    // restoreGeometry keeps the window on a screen that is there now: a place kept on a
    // second monitor since unplugged is moved back.
    const QByteArray geometry = settings->value(windowGeometryKey).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    for (QSplitter *splitter : namedSplitters(this, getCentralStackedWidget())) {
        const QByteArray state
            = settings->value(splitterKeyPrefix + splitter->objectName()).toByteArray();
        if (!state.isEmpty())
            splitter->restoreState(state);
    }
}
