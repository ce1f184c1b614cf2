#pragma once

#include "dialogs/channelpage.h"

class QPushButton;

namespace Ui {
class ChannelColorDialog;
}

// The colour page ("Цвета"): the background and font colours of the channel labels for each
// of the five display states. A chosen colour is written at once to every selected channel;
// a colour the selected channels disagree on shows grey.
class ChannelColorDialog : public ChannelPage
{
    Q_OBJECT
public:
    explicit ChannelColorDialog(QWidget *parent = nullptr);
    ~ChannelColorDialog() override;

    void setEditable(bool editable) override;
    void refresh() override;

    // The style of a colour button: the colour, or grey when the channels disagree.
    static QString buttonStyle(quint32 argb, bool same);

private:
    struct ColorButton
    {
        QPushButton *button;
        int state;
        bool font;
    };
    static quint32 colorOf(const IChannel *channel, const ColorButton &which);
    void choose(const ColorButton &which);

    Ui::ChannelColorDialog *ui;
    QList<ColorButton> buttons;
};
