#pragma once

#include "dialogs/channelpage.h"

namespace Ui {
class ChannelCommentDialog;
}

// The comment of the bound channel (not of the selection): loaded at binding, written by the
// window's save when the user changed it.
class ChannelCommentDialog : public ChannelPage
{
    Q_OBJECT
public:
    // The longest comment stored.
    static constexpr int maxLength = 256;

    explicit ChannelCommentDialog(QWidget *parent = nullptr);
    ~ChannelCommentDialog() override;

    void setChannel(IChannel *channel) override;
    void setEditable(bool editable) override;
    // The comment changed elsewhere shows at the next binding only.
    void refresh() override { }
    void save() override;

    // The text as it is stored: cut to maxLength characters, then cleaned.
    static QString storedForm(const QString &typed);

private:
    Ui::ChannelCommentDialog *ui;
};
