/*
 * Edits one channel's comment in a line edit: binding loads the text, typing marks the field as
 * touched, and save writes only a touched field and then clears the mark.
 */
#include "dialogs/channelcommentdialog.h"

#include "base/helpers.h"
#include "channels/ichannel.h"
#include "ui_channelcommentdialog.h"

ChannelCommentDialog::ChannelCommentDialog(QWidget *parent)
    : ChannelPage(parent), ui(new Ui::ChannelCommentDialog)
{
    ui->setupUi(this);
    // textEdited fires for the user's typing but not for setText, so loading a comment does not
    // mark it as touched.
    connect(ui->edtChComment, &QLineEdit::textEdited, this,
            [this] { markTouched(ui->edtChComment); });
}

ChannelCommentDialog::~ChannelCommentDialog()
{
    delete ui;
}

void ChannelCommentDialog::setChannel(IChannel *channel)
{
    ChannelPage::setChannel(channel);
    ui->edtChComment->setText(channel ? channel->getComment() : QString());
}

void ChannelCommentDialog::setEditable(bool editable)
{
    ui->edtChComment->setReadOnly(!editable);
}

QString ChannelCommentDialog::storedForm(const QString &typed)
{
    // Of 300 typed characters the first 256 go on to the replacement.
    QString text = typed.left(maxLength);
    replaceSpecialChars(text);
    return text;
}

void ChannelCommentDialog::save()
{
    IChannel *bound = channel();
    if (!bound || !isTouched(ui->edtChComment) || !canEditDevices())
        return;
    bound->setComment(storedForm(ui->edtChComment->text()));
    forgetTouched();
}
