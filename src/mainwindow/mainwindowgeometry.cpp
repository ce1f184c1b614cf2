// The window's place, size and maximised state, and the positions of its splitters: the side
// panel's own width beside the central pages until the person drags the handle, the dragged
// position from then on, kept across restarts.

#include "base/settingsfile.h"
#include "mainwindow/eventwatcher.h"
#include "mainwindow/mainwindow.h"
#include "model/dbparamcontainerlist.h"
#include "ui_mainwindow.h"

#include <QEvent>
#include <QSettings>
#include <QSplitter>
#include <QTimer>

namespace {

const QString windowGeometryKey = QStringLiteral("StartAndClose/MainWindowGeometry");
// One key per splitter of the window, after its object name.
const QString splitterKeyPrefix = QStringLiteral("StartAndClose/SplitterState_");
// Set on a splitter of the window whose position the person chose (dragged, or kept from a
// run before): the program no longer places its handle.
const char *const arrangedProperty = "veltoArrangedByPerson";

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

bool arrangedByPerson(const QSplitter *splitter)
{
    return splitter->property(arrangedProperty).toBool();
}

void keepSplitter(QSplitter *splitter)
{
    QSettings *settings = settingsStore();
    const QString key = splitterKeyPrefix + splitter->objectName();
    // Only the person's choice is kept: a position the program placed is placed anew at the
    // next start, from what the panel needs then.
    if (arrangedByPerson(splitter))
        settings->setValue(key, splitter->saveState());
    else
        settings->remove(key);
}

} // namespace

void MainWindow::setUpSidePanel()
{
    // A splitter places a widget without a stretch factor at the width it found at its first
    // layout, and keeps that width for good: taken at the first show, it depended on what
    // the side panel held at that moment (pages still being built, lists being filled, the
    // window not yet resized or maximised). The panel is placed here instead, at its own
    // width, whenever the splitter or the panel changes, until the person drags the handle.
    // The panel's own resizes are the splitter's doing (a drag among them) and need nothing.
    auto *splitterWatcher = new EventWatcher(
        [this](QEvent *event) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show
                || event->type() == QEvent::LayoutRequest)
                fitSidePanel();
        },
        this);
    ui->splitter->installEventFilter(splitterWatcher);
    auto *panelWatcher = new EventWatcher(
        [this](QEvent *event) {
            if (event->type() == QEvent::LayoutRequest)
                fitSidePanel();
        },
        this);
    ui->leftPanel->installEventFilter(panelWatcher);
    // A drag goes into the settings file when the person lets the handle rest a moment, so
    // that it also survives a program that is killed instead of closed.
    auto *keep = new QTimer(this);
    keep->setSingleShot(true);
    keep->setInterval(500);
    connect(keep, &QTimer::timeout, this, [this] { keepSplitter(ui->splitter); });
    connect(ui->splitter, &QSplitter::splitterMoved, this, [this, keep] {
        ui->splitter->setProperty(arrangedProperty, true);
        keep->start();
    });
}

int MainWindow::sidePanelOwnWidth() const
{
    // The least width of the panel is the width of its widest page, the journal's choices;
    // the side lists and the settings take any width, their long names are cut with the whole
    // text in a tool tip. The panel's size hint is not used: it holds what the scroll areas of
    // the pages measured of their contents at their first asking, during loading.
    return ui->leftPanel->minimumSizeHint().width();
}

void MainWindow::fitSidePanel()
{
    QSplitter *splitter = ui->splitter;
    if (arrangedByPerson(splitter) || splitter->count() != 2 || fittingSidePanel)
        return;
    const int panel = sidePanelOwnWidth();
    const int rest = splitter->contentsRect().width() - panel - splitter->handleWidth();
    const QList<int> wanted {panel, qMax(0, rest)};
    if (splitter->sizes() == wanted)
        return;
    fittingSidePanel = true;
    splitter->setSizes(wanted);
    fittingSidePanel = false;
}

void MainWindow::keepWindowGeometry()
{
    QSettings *settings = settingsStore();
    settings->setValue(windowGeometryKey, saveGeometry());
    for (QSplitter *splitter : namedSplitters(this, getCentralStackedWidget()))
        keepSplitter(splitter);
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
        if (!state.isEmpty() && splitter->restoreState(state))
            splitter->setProperty(arrangedProperty, true);
    }
}
