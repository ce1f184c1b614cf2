/*
 * Binds the window's widgets to one scheme at a time. setScheme() moves the signal connections to
 * the new scheme, then rebuilds the canvas, fills the fields and sets what may be edited. Edits go
 * the other way: a slot checks mayEdit() and passes the value to the model, whose change signal
 * brings it back through updateScheme(). Changes of the item list replace the whole canvas, and
 * with it the editor row of the selected item.
 */
#include "scheme/forms/schemeform.h"

#include "base/helpers.h"
#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "model/applicationhooks.h"
#include "model/veltofile.h"
#include "scheme/forms/schemegui.h"
#include "scheme/forms/schemeitemgui.h"
#include "scheme/schemeitemmodel.h"
#include "scheme/schememodel.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "ui_schemeform.h"
#include "users/user.h"

#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

SchemeForm::SchemeForm(QWidget *parent) : IBaseDialog(parent), ui(new Ui::SchemeForm)
{
    // The slots named after their widgets are connected by the form itself.
    ui->setupUi(this);
    guiLayout = ui->guiLayout;
    itemSetupWidget = ui->itemSetupWidget;
    schemeNameEdit = ui->schemeNameEdit;
    delSchemeButton = ui->delSchemeButton;
    moveEnabled = ui->moveEnabled;
    backgroundClearButton = ui->backgroundClearButton;
    pictureButton = ui->pictureButton;
    channelsComboBox = ui->channelsComboBox;
    addButton = ui->addButton;
    spnKolVoZnakov = ui->spnKolVoZnakov;
    // The canvas takes the room; the settings below keep what they need.
    ui->splitter->setStretchFactor(0, 4);
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({800, 200});

    // Connected by hand, since the slot's name does not follow the widget's name.
    connect(spnKolVoZnakov, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SchemeForm::onDigitsChanged);
    User::connectCurrentUserChanged(this, SLOT(onCurrentUserChanged()));
}

SchemeForm::~SchemeForm() = default;

SchemeForm *SchemeForm::instance()
{
    return IBaseDialog::sharedInstance<SchemeForm>();
}

void SchemeForm::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    // An object of another kind casts to null and leaves the form unbound.
    setScheme(qobject_cast<SchemeModel *>(object));
}

// True only with a scheme bound, so the slots that ask this first use the scheme without a null
// check of their own.
bool SchemeForm::mayEdit() const
{
    User *user = User::currentUser();
    return scheme && user && user->canEditSchemes();
}

void SchemeForm::setScheme(SchemeModel *newScheme)
{
    if (scheme != newScheme) {
        if (scheme) {
            // The scheme and its item list are separate senders. Either one left connected would
            // let the former scheme go on refreshing this form.
            disconnect(scheme, nullptr, this, nullptr);
            disconnect(&scheme->getItemList(), nullptr, this, nullptr);
        }
        scheme = newScheme;
        if (scheme) {
            connect(scheme, &IDBParamContainer::changed, this, &SchemeForm::updateScheme);
            connect(&scheme->getItemList(), &DBParamContainerList::updated, this, [this] {
                // One rebuild per turn of the event loop, however many items arrived.
                if (rebuildPending)
                    return;
                rebuildPending = true;
                // The zero timer fires after the current events. With ten items added in one go,
                // the first signal starts it and the other nine return at the flag.
                QTimer::singleShot(0, this, &SchemeForm::rebuildCanvas);
            });
            // A deleted scheme leaves the form unbound.
            connect(scheme, &IDBParamContainer::deleted, this, [this] { setScheme(nullptr); });
        }
    }
    channelsComboBox->setContainerList(IChannel::getChannelList());
    rebuildCanvas();
    updateScheme();
    // Comes after the rebuild, because it also sets the move mode of the new canvas.
    setEditable(mayEdit());
}

void SchemeForm::rebuildCanvas()
{
    // Cleared first, so that a list change from here on can queue the next rebuild.
    rebuildPending = false;
    // The editor row belongs to an item selected on the old canvas, so it goes with it.
    if (itemRow) {
        itemRow->deleteLater();
        itemRow = nullptr;
    }
    if (canvas) {
        guiLayout->removeWidget(canvas);
        canvas->deleteLater();
        // The deletion waits for the event loop, and until then the guarded pointer would still
        // lead to the old canvas.
        canvas = nullptr;
    }
    if (!scheme)
        return;
    canvas = new SchemeGui(scheme, this);
    // The canvas takes the room of its pane and may shrink below the picture's size, so that
    // the window never grows past the screen.
    canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas->setFixedHeight(false);
    guiLayout->insertWidget(0, canvas);
    connect(canvas, &SchemeGui::itemSelect, this, &SchemeForm::onItemSelected);
    // The new canvas must be told the state of the check box; the argument is not used.
    on_moveEnabled_stateChanged(0);
    canvas->show();
    canvas->relayout();
}

void SchemeForm::updateScheme()
{
    if (!scheme)
        return;
    // Setting the same text again would move the cursor of someone typing in the field.
    if (schemeNameEdit->text() != scheme->getCaption())
        schemeNameEdit->setText(scheme->getCaption());
    // Without the blocker, showing the stored number would call onDigitsChanged() and write it
    // back to the model.
    const QSignalBlocker quiet(spnKolVoZnakov);
    spnKolVoZnakov->setValue(scheme->getKolVoZnakov());
}

void SchemeForm::setEditable(bool editable)
{
    schemeNameEdit->setReadOnly(!editable);
    // Disabling itemSetupWidget also disables the editor row inside it.
    for (QWidget *widget :
         {static_cast<QWidget *>(addButton), static_cast<QWidget *>(delSchemeButton),
          static_cast<QWidget *>(backgroundClearButton), static_cast<QWidget *>(pictureButton),
          static_cast<QWidget *>(channelsComboBox), itemSetupWidget,
          static_cast<QWidget *>(moveEnabled), static_cast<QWidget *>(spnKolVoZnakov)})
        widget->setEnabled(editable);
    // Must follow the loop, since the move mode depends on whether the check box is enabled.
    on_moveEnabled_stateChanged(0);
}

void SchemeForm::onCurrentUserChanged()
{
    setEditable(mayEdit());
}

void SchemeForm::on_moveEnabled_stateChanged(int)
{
    // Mode 2 lets a press on an item start a drag; with 0 a press only selects. A box that is
    // checked but disabled counts as off.
    if (canvas)
        canvas->setMoveMode(moveEnabled->isChecked() && moveEnabled->isEnabled() && mayEdit() ? 2
                                                                                              : 0);
}

void SchemeForm::on_pictureButton_clicked()
{
    if (!mayEdit())
        return;
    const QString path = messageBoxes()->getOpenFileName(
        this, tr("Open Image"), QString(), tr("Image Files (*.png *.jpg *.jpeg *.bmp)"));
    if (path.isEmpty()) {
        messageBoxes()->information(nullptr, QStringLiteral("Отмена загрузки файла"),
                                    QStringLiteral("Отмена загрузки файла схемы"));
        return;
    }
    // A file of exactly the limit is refused too.
    if (QFileInfo(path).size() >= VeltoFile::maxFileBytes) {
        messageBoxes()->information(nullptr, QStringLiteral("Ошибка загрузки файла"),
                                    QStringLiteral("Размер файла ограничен 500кБ"));
        return;
    }
    scheme->setImageFile(path);
}

void SchemeForm::on_backgroundClearButton_clicked()
{
    // The background is not emptied: a picture from the program's own resources takes its place.
    if (mayEdit())
        scheme->setImageFile(QStringLiteral(":/img/m16.bmp"));
}

void SchemeForm::on_delSchemeButton_clicked()
{
    if (mayEdit())
        confirmDeleteApplicationObject(scheme);
}

void SchemeForm::on_addButton_clicked()
{
    if (!mayEdit() || !canvas)
        return;
    const int id = channelsComboBox->getCurrentId();
    IChannel *channel = id > 0 ? IChannel::getChannelList()->getById(id) : nullptr;
    // The null point stands for no chosen place: the canvas starts from the middle of the picture
    // and looks for free room from there.
    if (channel)
        canvas->addChannelItems(channel, QPoint());
}

// The name is taken once it is typed out (Enter or leaving the field): each stored name is a
// history row and a broadcast to the clients, which a keystroke is not worth.
void SchemeForm::on_schemeNameEdit_editingFinished()
{
    if (!mayEdit())
        return;
    QString text = schemeNameEdit->text();
    if (replaceSpecialChars(text)) {
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("Обнаруженные спецсимволы заменены на подчеркивание."));
        // Setting the text from code does not emit editingFinished, so this slot is not entered
        // again.
        schemeNameEdit->setText(text);
    }
    scheme->setSchemeName(text);
}

void SchemeForm::onDigitsChanged(int digits)
{
    if (mayEdit())
        scheme->setKolVoZnakov(digits);
}

void SchemeForm::onItemSelected()
{
    // The previous row goes even when nothing is selected now, so the pane does not keep the
    // editor of an item no longer selected.
    if (itemRow) {
        itemRow->deleteLater();
        itemRow = nullptr;
    }
    if (!canvas)
        return;
    SchemeItemGui *selected = canvas->getSelectedItem();
    if (selected && selected->getModel()) {
        itemRow = selected->getModel()->createItemDialog(canvas);
        if (itemRow) {
            // The row is made with the canvas as its parent; adding it to this layout moves it
            // under itemSetupWidget.
            itemSetupWidget->layout()->addWidget(itemRow);
            itemRow->show();
        }
    }
    // Goes over all items, so the mark of the earlier selection is removed too; with none
    // selected, every mark goes.
    for (SchemeItemGui *widget : canvas->getItemMap())
        widget->setSelected(widget == selected);
}
