/*
 * Fills a framed side-list block with rows built from a child list, and turns a mouse press on it
 * into a move menu, a drag, or a selection followed by the object's dialog. The map m_childWidgets
 * ties this together: childListUpdated() keeps it in step with the list, objectOfWidget() finds
 * the pressed child in it, and the select and unselect methods walk it. Placed widgets have a
 * shared pointer and a Qt parent at once, so releaseWidgets() must run before an entry is dropped.
 * The menu and the drag may run nested event loops, so what is used after them is held by guarded
 * pointers.
 */
#include "mainwindow/baseguiitemblock.h"

#include "mainwindow/elidedcaption.h"

#include "base/messageboxes.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "mainwindow/baseguiitemcaptionelement.h"
#include "mainwindow/channellabel.h"
#include "mainwindow/ibasedialog.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlist.h"

#include <QAction>
#include <QDrag>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

const QString channelMimeType = QStringLiteral("application/x-channel");
const QString severalSensorsText = QStringLiteral("MultiplySensorsDrag");

// Set while a press runs: the menu and the drag run event loops of their own, in which a
// second press must not start.
bool s_pressBusy = false;

// Returns a reference, so setMenuRunner() assigns straight into the stored function. It starts
// empty, which runMoveMenu() takes as the call for QMenu::exec().
BaseGuiItemBlock::MenuRunner &menuRunner()
{
    static BaseGuiItemBlock::MenuRunner run;
    return run;
}

BaseGuiItemBlock::DragRunner &dragRunner()
{
    static BaseGuiItemBlock::DragRunner run;
    return run;
}

// Resets the flag however mousePressEvent() is left, early returns included.
class PressGuard
{
public:
    PressGuard() { s_pressBusy = true; }
    ~PressGuard() { s_pressBusy = false; }
};

bool isUserType(const QString &type)
{
    return type == QLatin1String("User") || type == QLatin1String("anonimous")
        || type == QLatin1String("admin");
}

} // namespace

BaseGuiItemBlock::BaseGuiItemBlock(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setMidLineWidth(1);
    // The side list gives the width whatever the contents ask for; the contents set only the least
    // height.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_mainLayout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("caption"));
    QFont captionFont = m_caption->font();
    captionFont.setPixelSize(24);
    captionFont.setBold(true);
    m_caption->setFont(captionFont);
    // A long name is cut with "…" and shown whole in the block's tool tip: it never widens the
    // side list nor runs out of the block.
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_mainLayout->addWidget(m_caption);
    m_childArea = new QWidget(this);
    m_childArea->setObjectName(QStringLiteral("childArea"));
    m_childArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::MinimumExpanding);
    m_childGrid = new QGridLayout(m_childArea);
    // The main layout already keeps its distance from the frame; margins here would indent the
    // rows against the caption.
    m_childGrid->setContentsMargins(0, 0, 0, 0);
    // Outside the layout until a child list is set.
    m_childArea->hide();
}

BaseGuiItemBlock::~BaseGuiItemBlock()
{
    // The children's widgets are Qt children of the child area while they are placed; give
    // them back first, so that the child area does not delete widgets their objects hold.
    for (const Child &child : qAsConst(m_childWidgets))
        releaseWidgets(child);
    // The references drop only after the release, so a widget that nothing else holds is deleted
    // here, when the child area no longer counts it among its own children.
    m_childWidgets.clear();
}

void BaseGuiItemBlock::setObject(IDBParamContainer *object)
{
    // This cuts every connection from the old object to this block, also ones that a derived block
    // made itself.
    if (m_object)
        disconnect(m_object, nullptr, this, nullptr);
    m_object = object;
    if (object)
        connect(object, &IDBParamContainer::changed, this, &BaseGuiItemBlock::updateObject,
                Qt::UniqueConnection);
    updateObject();
}

void BaseGuiItemBlock::setChildList(DBParamContainerList *list)
{
    if (m_childList)
        disconnect(m_childList, nullptr, this, nullptr);
    // The area is appended once, on the first call, and so lands below the widgets inserted until
    // then; later calls only swap the list.
    if (m_mainLayout->indexOf(m_childArea) < 0)
        m_mainLayout->addWidget(m_childArea);
    m_childArea->show();
    m_childList = list;
    if (list)
        connect(list, &DBParamContainerList::updated, this, &BaseGuiItemBlock::childListUpdated,
                Qt::UniqueConnection);
    childListUpdated();
}

void BaseGuiItemBlock::insertWidget(QWidget *widget)
{
    if (!widget)
        return;
    // The index counts the caption and the inserted widgets but not the child area. With two
    // widgets in place the area sits at 3; a third widget goes in at 3 and pushes the area to 4.
    m_mainLayout->insertWidget(m_insertIndex, widget);
    ++m_insertIndex;
}

void BaseGuiItemBlock::updateObject()
{
    // The whole text is kept apart from the label, which may show it cut: each resize and each
    // show cuts anew from this copy.
    m_captionText = m_object ? m_object->getCaption() : QString();
    showWholeOrCut(m_caption, m_captionText, this);
}

void BaseGuiItemBlock::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    showWholeOrCut(m_caption, m_captionText, this);
}

void BaseGuiItemBlock::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    showWholeOrCut(m_caption, m_captionText, this);
}

// Compares the held children with the list, takes in the new ones, lets go of the missing ones and
// then places all rows in list order. Held A, B, C and a list of B, D: B keeps its widgets, D is
// asked for its own, A and C are released, and the rows become B at 0 and D at 1.
void BaseGuiItemBlock::childListUpdated()
{
    if (!m_childList)
        return;

    // The grid is laid out anew; its widgets stay where they are until placed again.
    while (QLayoutItem *item = m_childGrid->takeAt(0))
        delete item;

    // Starts as all held children; each one met in the list is struck off, so what remains has
    // left the list.
    QList<IDBParamContainer *> departing = m_childWidgets.keys();
    QList<IDBParamContainer *> listed;
    m_childList->forEach([&](IDBParamContainer *object) {
        if (!object)
            return;
        listed.append(object);
        // A child taken in before keeps its widgets; only a new one is asked for them.
        if (departing.removeOne(object))
            return;
        // While this lives, labels made by the channel label maker are born inside the child area
        // instead of as parentless windows.
        const ChannelLabel::ParentForNewLabels intoTheGrid(m_childArea);
        const IDBParamContainer::GuiItems widgets = object->getGuiItems();
        if (widgets.isEmpty())
            return;
        Child child;
        child.alive = object;
        child.widgets = widgets;
        // The guards keep the order of the widgets, since their index becomes the grid column
        // below.
        for (const QSharedPointer<QWidget> &widget : widgets)
            child.widgetGuards.append(widget.data());
        m_childWidgets.insert(object, child);
        connect(object, &IDBParamContainer::deleted, this, &BaseGuiItemBlock::childListUpdated,
                Qt::UniqueConnection);
    });

    for (IDBParamContainer *gone : qAsConst(departing)) {
        // The copy keeps the shared references until the end of this pass, so the widgets still
        // exist when releaseWidgets() detaches them.
        const Child child = m_childWidgets.take(gone);
        // A child destroyed behind the block's back has already lost its connections.
        if (child.alive)
            disconnect(child.alive, nullptr, this, nullptr);
        releaseWidgets(child);
    }
    if (!departing.isEmpty())
        m_mainLayout->update();

    int row = 0;
    for (IDBParamContainer *object : qAsConst(listed)) {
        // A child that gave no widgets gets an empty entry here. The next update then finds it
        // among the keys and does not ask it again; it still takes a row number.
        Child &child = m_childWidgets[object];
        if (!child.alive)
            child.alive = object;
        for (int column = 0; column < child.widgetGuards.size(); ++column) {
            QWidget *widget = child.widgetGuards.at(column);
            // A widget that has gone leaves its column empty; the others do not shift to the left.
            if (!widget)
                continue;
            // Adding to the grid also makes the child area the widget's parent, which takes it out
            // of another block that showed it.
            m_childGrid->addWidget(widget, row, column);
            widget->show();
        }
        ++row;
    }
}

void BaseGuiItemBlock::releaseWidgets(const Child &child)
{
    for (const QPointer<QWidget> &widget : child.widgetGuards) {
        // A widget that another block placed meanwhile is that block's to show.
        if (!widget || widget->parentWidget() != m_childArea)
            continue;
        // Removing a widget from the layout leaves its parent as it was, so the parent is cleared
        // separately; otherwise the child area would delete the widget along with itself.
        m_childGrid->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
    }
}

IDBParamContainer *BaseGuiItemBlock::objectOfWidget(QWidget *widget) const
{
    if (!widget)
        return nullptr;
    for (auto it = m_childWidgets.cbegin(); it != m_childWidgets.cend(); ++it) {
        for (const QPointer<QWidget> &held : it.value().widgetGuards)
            if (held.data() == widget)
                return it.value().alive.data();
    }
    // Reached when no held widget is the given one; a match whose child has been destroyed gives
    // null already inside the loop.
    return nullptr;
}

void BaseGuiItemBlock::setNormalLook()
{
    // Every press in a side list gives each block its look: a block that has it already is
    // left alone, so that its rows see no palette change.
    if (m_current || !m_lookSet) {
        setLineWidth(1);
        // Only the text colour is set, so the background role falls back to the inherited one and
        // the tint of the current look goes.
        QPalette normal;
        normal.setColor(QPalette::WindowText, Qt::black);
        setPalette(normal);
        m_current = false;
        m_lookSet = true;
    }
}

void BaseGuiItemBlock::setCurrentLook()
{
    if (m_current)
        return;
    setLineWidth(1);
    // Starts from the present palette, so the text colour set by the normal look stays.
    QPalette current = palette();
    current.setBrush(QPalette::Window, QBrush(QColor(200, 220, 220, 240)));
    setPalette(current);
    // Without this the widget would not paint the new background brush.
    setAutoFillBackground(true);
    m_current = true;
    m_lookSet = true;
}

DBParamContainerList *BaseGuiItemBlock::moveList() const
{
    return nullptr;
}

bool BaseGuiItemBlock::mayMove() const
{
    return false;
}

QString BaseGuiItemBlock::moveUpText() const
{
    return QString();
}

QString BaseGuiItemBlock::moveDownText() const
{
    return QString();
}

// Example: one channel selected and a child with id 42 give the data "42" and its caption; three
// selected give "3" and the fixed text, whatever the child. Without a child the id is "0" and the
// text empty.
QMimeData *BaseGuiItemBlock::channelDragData(IDBParamContainer *child, int selectedCount)
{
    auto *data = new QMimeData;
    if (selectedCount < 2) {
        data->setText(child ? child->getCaption() : QString());
        data->setData(channelMimeType, QByteArray::number(child ? child->getId() : 0));
    } else {
        data->setText(severalSensorsText);
        // The same format carries an id above and a count here, so a reader needs the text to tell
        // which number it has.
        data->setData(channelMimeType, QByteArray::number(selectedCount));
    }
    return data;
}

Qt::DropAction BaseGuiItemBlock::channelDragAction(int selectedCount)
{
    return selectedCount < 2 ? Qt::CopyAction : Qt::MoveAction;
}

void BaseGuiItemBlock::setMenuRunner(MenuRunner run)
{
    menuRunner() = std::move(run);
}

void BaseGuiItemBlock::setDragRunner(DragRunner run)
{
    dragRunner() = std::move(run);
}

QString BaseGuiItemBlock::mixedSelectionText()
{
    return QStringLiteral("Совместное выделение возможено только для однотипных датчиков");
}

// Runs the press in order: the menu for the right button, the drag for Ctrl with the left one,
// then selection, then the dialog. Other buttons go straight to the selection.
void BaseGuiItemBlock::mousePressEvent(QMouseEvent *event)
{
    // Checked before the guard is made: a refused press must not clear the flag of the one still
    // running.
    if (s_pressBusy)
        return;
    PressGuard busy;
    event->accept();
    // The block and the child can be destroyed while the menu is open, so both are watched, and
    // the position is copied from the event beforehand.
    QPointer<BaseGuiItemBlock> self(this);
    QPointer<IDBParamContainer> child(objectOfWidget(childAt(event->pos())));
    const QPoint globalPos = event->globalPos();

    if (event->button() == Qt::RightButton) {
        if (runMoveMenu(globalPos) == MenuOutcome::EndPress || !self)
            return;
    } else if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
        if (child)
            startDrag(child);
        // A Ctrl press ends here even with no child under the mouse, so it changes neither the
        // selection nor the current block.
        return;
    }

    // Read after the menu has closed, not from the event. The comparison is exact: Ctrl and Shift
    // together count as a plain press.
    const bool shift = QGuiApplication::keyboardModifiers() == Qt::ShiftModifier;
    if (!selectOnPress(child, shift, globalPos))
        return;
    if (m_object)
        showObjectDialog(m_object, child);
}

// Only a known object without a move list ends the press. After the menu the press goes on to
// select and open the dialog, also when nothing was chosen.
BaseGuiItemBlock::MenuOutcome BaseGuiItemBlock::runMoveMenu(const QPoint &globalPos)
{
    // Objects that the program does not know, and users, take the right button as a press.
    const int id = m_object ? m_object->getId() : 0;
    if (id == 0)
        return MenuOutcome::Continue;
    IDBParamContainer *known = lookupObject(id);
    if (!known || isUserType(known->getTypeName()))
        return MenuOutcome::Continue;
    DBParamContainerList *list = moveList();
    if (!list)
        return MenuOutcome::EndPress;

    const bool allowed = mayMove();
    // The chosen entry is recognised by its text, so the two texts must differ; with equal ones
    // the lower entry would move the object up.
    const QString up = moveUpText();
    const QString down = moveDownText();
    QPointer<DBParamContainerList> guardedList(list);
    QPointer<QMenu> menu = new QMenu(this);
    menu->setTitle(m_captionText);
    menu->addAction(m_captionText);
    menu->addSeparator();
    menu->addAction(up)->setEnabled(allowed);
    menu->addSeparator();
    menu->addAction(down)->setEnabled(allowed);

    const MenuRunner &run = menuRunner();
    QAction *chosen = run ? run(menu, globalPos) : menu->exec(globalPos);
    // The menu is a Qt child of the block and owns its actions: while it is alive, both the chosen
    // action and this block can still be used.
    if (chosen && menu && guardedList) {
        // The entries are disabled without the right; the right is checked again as the
        // move is made, since the user may have changed while the menu was open.
        const QString text = chosen->text();
        if (mayMove() && text == up)
            guardedList->moveUp(id);
        else if (mayMove() && text == down)
            guardedList->moveDown(id);
        guardedList->notifyUpdated();
    }
    delete menu.data();
    return MenuOutcome::Continue;
}

void BaseGuiItemBlock::startDrag(IDBParamContainer *child)
{
    const int selected = channelSelection()->count();
    QPointer<QDrag> drag = new QDrag(this);
    // The drag takes ownership of the data. Since the data is complete before the drag starts, the
    // child is not needed while it runs.
    drag->setMimeData(channelDragData(child, selected));
    const Qt::DropAction action = channelDragAction(selected);
    const DragRunner &run = dragRunner();
    if (run)
        run(drag, action);
    else
        drag->exec(action);
    // The drag's outcome is not used. Qt lets go of a drag it ran; either way it goes.
    if (drag)
        drag->deleteLater();
}

// First takes the old selection off the sibling blocks, then marks this block and selects the
// pressed row. The siblings include this block itself, so its own old rows are cleared by the same
// rules.
bool BaseGuiItemBlock::selectOnPress(IDBParamContainer *child, bool shift, const QPoint &globalPos)
{
    QWidget *list = parentWidget();
    if (!list)
        return false;
    ChannelSelection *selection = channelSelection();
    const QObjectList siblings = list->children();
    for (QObject *sibling : siblings) {
        auto *block = qobject_cast<BaseGuiItemBlock *>(sibling);
        if (!block)
            continue;
        // The exact class name decides, unlike the cast above: a derived block with a meta-object
        // name of its own matches no branch and keeps its look and rows.
        const QLatin1String kind(block->metaObject()->className());
        if (kind == QLatin1String("GuiModbusDeviceItem")) {
            if (shift)
                continue;
            block->setNormalLook();
            selection->clear();
            // The whole selection has just been emptied, so the rows need not remove their
            // channels one by one.
            block->unselectChannelRows(false);
            // An empty type name lets the next Shift press start with a channel of any type.
            selection->setSelectedTypeName(QString());
        } else if (kind == QLatin1String("GuiLightControlDeviceItem")) {
            // Light-control blocks select one channel at a time, Shift or not; a channel
            // whose labels lose the selection also leaves the program's selection.
            block->setNormalLook();
            block->unselectChannelRows(true);
        } else if (kind == QLatin1String("BaseGuiItemBlock")) {
            if (shift)
                continue;
            block->setNormalLook();
            block->unselectSeriesRows();
        }
    }
    setCurrentLook();

    // With no child under the mouse the id is -1, which is meant to match no row; the block still
    // becomes current and the press still goes on to the dialog.
    const int childId = child ? child->getId() : -1;
    bool mixedShown = false;
    for (auto it = m_childWidgets.cbegin(); it != m_childWidgets.cend(); ++it) {
        IDBParamContainer *object = it.value().alive.data();
        if (!object || object->getId() != childId)
            continue;
        // Both calls are made for the row because each acts only on its own kind of widget:
        // channel labels here, caption rows in the next one.
        selectChannelRow(object, shift, &mixedShown, globalPos);
        selectSeriesRow(object, shift);
    }
    return true;
}

// Clears the labels of this block. With leaveSelection, channels whose labels were selected also
// leave the program's selection; without it, only the flags are cleared and the caller sees to the
// selection.
void BaseGuiItemBlock::unselectChannelRows(bool leaveSelection)
{
    ChannelSelection *selection = channelSelection();
    for (const Child &child : qAsConst(m_childWidgets)) {
        for (const QPointer<QWidget> &widget : child.widgetGuards) {
            auto *label = qobject_cast<ChannelLabel *>(widget.data());
            if (!label)
                continue;
            IChannel *channel = label->getChannel();
            // A label that is neither selected nor flagged shows its channel already; with
            // thousands of channels a press restyles only what it changes.
            const bool wasSelected = label->channelIsSelected();
            if (!wasSelected && !(channel && channel->isSeriesSelected()))
                continue;
            // channelUnSelected() only changes the label's state; channelUpdated() then draws it,
            // so the order matters.
            label->channelUnSelected();
            label->channelUpdated();
            if (!channel)
                continue;
            // Here the label was not selected and only the channel's flag was set. With
            // leaveSelection the channel keeps its flag and its place in the selection.
            if (leaveSelection && !wasSelected)
                continue;
            channel->setSeriesSelected(false);
            if (leaveSelection)
                selection->remove(channel);
        }
    }
}

// Clears the rows and their channels' flags but leaves the program's channel selection alone.
void BaseGuiItemBlock::unselectSeriesRows()
{
    for (const Child &child : qAsConst(m_childWidgets)) {
        for (const QPointer<QWidget> &widget : child.widgetGuards) {
            auto *row = qobject_cast<BaseGuiItemCaptionElement *>(widget.data());
            if (!row)
                continue;
            row->setUnselected();
            row->updateObject();
            if (IChannel *channel = row->rowChannel())
                channel->setSeriesSelected(false);
        }
    }
}

void BaseGuiItemBlock::selectChannelRow(IDBParamContainer *child, bool shift, bool *mixedShown,
                                        const QPoint &globalPos)
{
    ChannelSelection *selection = channelSelection();
    const QString type = child->getTypeName();
    // value() returns a copy, which the reference keeps alive for the loop along with its shared
    // hold on the widgets.
    const Child &held = m_childWidgets.value(child);
    for (const QPointer<QWidget> &widget : held.widgetGuards) {
        auto *label = qobject_cast<ChannelLabel *>(widget.data());
        if (!label)
            continue;
        IChannel *channel = label->getChannel();
        if (shift) {
            // Shift works on one type at a time: with none chosen yet, or the same one, the label
            // is toggled; with another, nothing changes but the bubble is shown.
            const QString selectedType = selection->selectedTypeName();
            if (selectedType.isEmpty() || selectedType == type) {
                selection->setSelectedTypeName(type);
                if (label->channelIsSelected()) {
                    label->channelUnSelected();
                    if (channel) {
                        selection->remove(channel);
                        channel->setSeriesSelected(false);
                    }
                } else {
                    label->channelSelected();
                    if (channel) {
                        channel->setSeriesSelected(true);
                        selection->append(channel);
                    }
                }
            } else if (!*mixedShown) {
                // One bubble for the row, not one for each of its labels.
                *mixedShown = true;
                messageBoxes()->showWhatsThis(globalPos, mixedSelectionText());
            }
        } else {
            selection->setSelectedTypeName(type);
            // Selecting a label also clears its channel's serial conflict mark, so the redraw
            // below no longer shows the conflict colours.
            label->channelSelected();
            if (channel) {
                channel->setSeriesSelected(true);
                selection->append(channel);
            }
        }
        // The state changes above do not repaint the label; this does, after the flags are final.
        label->channelUpdated();
    }
}

// Selects caption rows that stand for a channel and passes over those without one. It sets the
// selection's type name and the channel's flag, but does not append the channel to the selection.
void BaseGuiItemBlock::selectSeriesRow(IDBParamContainer *child, bool shift)
{
    ChannelSelection *selection = channelSelection();
    const Child &held = m_childWidgets.value(child);
    for (const QPointer<QWidget> &widget : held.widgetGuards) {
        auto *row = qobject_cast<BaseGuiItemCaptionElement *>(widget.data());
        if (!row)
            continue;
        IChannel *channel = row->rowChannel();
        if (!channel)
            continue;
        selection->setSelectedTypeName(child->getTypeName());
        // Only Shift can take a row out again; a plain press on a selected row leaves it selected.
        if (shift && row->isSelected()) {
            row->setUnselected();
            channel->setSeriesSelected(false);
        } else {
            row->setSelected();
            channel->setSeriesSelected(true);
        }
        row->updateObject();
    }
}
