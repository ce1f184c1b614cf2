/*
 * Builds the two editor rows through which a user changes a scheme item: one for its font, one for
 * its size in pixels. Each row holds its item and canvas in guarded pointers, and setModel points
 * it at another item or at none. The item stores its height as a fraction of the picture's height,
 * so every conversion goes through the canvas's current picture rectangle. The scheme right is
 * checked when an edit or deletion is carried out, not when the row is built.
 */
#include "scheme/forms/schemeitemrows.h"

#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "scheme/forms/schemegui.h"
#include "scheme/schemeitemmodel.h"
#include "users/user.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {
bool maySchemes()
{
    User *user = User::currentUser();
    return user && user->canEditSchemes();
}

// Without a canvas the height is 0, which counts as no picture: setFontAndHeight and the size
// handler then store nothing.
int pictureHeight(const SchemeGui *canvas)
{
    return canvas ? canvas->getPictureRect().height() : 0;
}

// Asks before the item goes; only with the scheme right.
void askAndDelete(QWidget *row, SchemeItemModel *model)
{
    if (!model || !maySchemes())
        return;
    if (messageBoxes()->question(row, QStringLiteral("Удаление элемента"),
                                 QStringLiteral("Вы хотите удалить выбранный элемент?"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        model->deleteItem();
}
} // namespace

SchemeItemFontDialog::SchemeItemFontDialog(SchemeItemModel *model, SchemeGui *canvas,
                                           QWidget *parent)
    : QWidget(parent), canvas(canvas)
{
    setObjectName(QStringLiteral("SchemeItemFontDialog"));
    auto *layout = new QHBoxLayout(this);
    nameLabel = new QLabel(QStringLiteral("Шрифт"), this);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    editButton = new QPushButton(QStringLiteral("Шрифт"), this);
    editButton->setObjectName(QStringLiteral("editButton"));
    delButton = new QPushButton(QStringLiteral("Удалить"), this);
    delButton->setObjectName(QStringLiteral("delButton"));
    layout->addWidget(nameLabel);
    layout->addWidget(editButton);
    layout->addWidget(delButton);
    // Connected by hand: nothing here calls connectSlotsByName, so the on_ names alone would not
    // link the slots.
    connect(editButton, &QPushButton::clicked, this, &SchemeItemFontDialog::on_editButton_clicked);
    connect(delButton, &QPushButton::clicked, this, &SchemeItemFontDialog::on_delButton_clicked);
    // Comes last because setModel writes to the label and buttons created above.
    setModel(model);
}

void SchemeItemFontDialog::setModel(SchemeItemModel *newModel)
{
    model = newModel;
    if (!model) {
        nameLabel->clear();
        editButton->setEnabled(false);
        delButton->setEnabled(false);
        return;
    }
    IChannel *channel = model->getChannel();
    nameLabel->setText(channel ? channel->getCaption() : QStringLiteral("Неизвестный датчик"));
    editButton->setEnabled(true);
    delButton->setEnabled(true);
}

void SchemeItemFontDialog::on_editButton_clicked()
{
    if (!model || !maySchemes())
        return;
    bool ok = false;
    const QFont chosen
        = messageBoxes()->getFont(&ok, model->getFont(pictureHeight(canvas)), nullptr);
    // The item may have gone or the user changed while the font was being chosen. The QPointer
    // reads null once its item is destroyed, so all conditions are tested again.
    if (!ok || !model || !maySchemes())
        return;
    // The picture height is read afresh, as the canvas may have changed meanwhile. A font with a
    // line height of 30 px on a 600 px picture stores 0.05.
    model->setFontAndHeight(chosen, pictureHeight(canvas));
}

void SchemeItemFontDialog::on_delButton_clicked()
{
    askAndDelete(this, model);
}

SchemeItemIconDialog::SchemeItemIconDialog(SchemeItemModel *model, SchemeGui *canvas,
                                           QWidget *parent)
    : QWidget(parent), canvas(canvas)
{
    setObjectName(QStringLiteral("SchemeItemIconDialog"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Размер"), this));
    sizeEdit = new QSpinBox(this);
    sizeEdit->setObjectName(QStringLiteral("sizeEdit"));
    sizeEdit->setRange(0, 10000);
    layout->addWidget(sizeEdit);
    auto *delButton = new QPushButton(QStringLiteral("Удалить"), this);
    delButton->setObjectName(QStringLiteral("delButton"));
    layout->addWidget(delButton);
    // Emitted on Enter or loss of focus, so half-typed numbers do not reach the item.
    connect(sizeEdit, &QSpinBox::editingFinished, this,
            &SchemeItemIconDialog::on_sizeEdit_editingFinished);
    connect(delButton, &QPushButton::clicked, this, &SchemeItemIconDialog::on_delButton_clicked);
    setModel(model);
}

void SchemeItemIconDialog::setModel(SchemeItemModel *newModel)
{
    model = newModel;
    if (model)
        updateSize();
}

void SchemeItemIconDialog::updateSize()
{
    // Cuts the fraction down to whole pixels: 0.125 of 500 px is 62.5 and shows as 62. setValue
    // does not emit editingFinished, so showing a size does not write it back.
    if (model)
        sizeEdit->setValue(int(double(pictureHeight(canvas)) * model->getHeight()));
}

void SchemeItemIconDialog::on_sizeEdit_editingFinished()
{
    const int height = pictureHeight(canvas);
    // An empty picture gives no fraction to store.
    if (!model || !maySchemes() || height <= 0)
        return;
    // The reverse of updateSize: 30 entered for a 600 px picture stores 0.05. The casts keep this
    // from being an integer division, which would give 0.
    model->setHeight(double(sizeEdit->value()) / double(height));
}

void SchemeItemIconDialog::on_delButton_clicked()
{
    askAndDelete(this, model);
}
