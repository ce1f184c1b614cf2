#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;
class SchemeGui;
class SchemeItemModel;

// The editor row of a value or caption item: its channel's name, the font button and the
// delete button. The font chosen becomes a height relative to the picture.
class SchemeItemFontDialog : public QWidget
{
    Q_OBJECT
public:
    SchemeItemFontDialog(SchemeItemModel *model, SchemeGui *canvas, QWidget *parent = nullptr);
    void setModel(SchemeItemModel *model);

public slots:
    void on_editButton_clicked();
    void on_delButton_clicked();

private:
    QPointer<SchemeItemModel> model;
    QPointer<SchemeGui> canvas;
    QLabel *nameLabel = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *delButton = nullptr;
};

// The editor row of an icon item: the picture's height in pixels of the shown picture, and
// the delete button.
class SchemeItemIconDialog : public QWidget
{
    Q_OBJECT
public:
    SchemeItemIconDialog(SchemeItemModel *model, SchemeGui *canvas, QWidget *parent = nullptr);
    void setModel(SchemeItemModel *model);
    void updateSize();
    QSpinBox *sizeSpin() const { return sizeEdit; }

public slots:
    void on_sizeEdit_editingFinished();
    void on_delButton_clicked();

private:
    QPointer<SchemeItemModel> model;
    QPointer<SchemeGui> canvas;
    QSpinBox *sizeEdit = nullptr;
};
