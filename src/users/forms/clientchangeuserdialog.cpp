/*
 * Asks for a user name and a password in a dialog whose widgets are built by hand. The caller
 * fills it with setUsers, runs it, and reads the two getters after it was accepted. The names are
 * put in code-unit order when they are set and again whenever the dialog is shown.
 */
#include "users/forms/clientchangeuserdialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>

// The widgets of the dialog, built in code.
struct ClientChangeUserDialog::Form
{
    // Plain pointers: the dialog owns the widgets as their parent, so deleting the Form frees none
    // of them.
    QGridLayout *gridLayout = nullptr;
    QLabel *messageLabel = nullptr;
    QLabel *label_2 = nullptr;
    QComboBox *usersList = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *password = nullptr;
    QPushButton *okButton = nullptr;

    void setupUi(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("ClientChangeUserDialog"));
        dialog->resize(745, 143);
        // This title and the message label's text are placeholders, replaced by the constructor
        // and by setUsers.
        dialog->setWindowTitle(QStringLiteral("Dialog"));

        gridLayout = new QGridLayout(dialog);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));

        messageLabel = new QLabel(dialog);
        messageLabel->setObjectName(QStringLiteral("messageLabel"));
        messageLabel->setFrameShape(QFrame::NoFrame);
        messageLabel->setLineWidth(1);
        messageLabel->setText(QStringLiteral("TextLabel"));
        gridLayout->addWidget(messageLabel, 0, 0, 1, 2);

        label_2 = new QLabel(QStringLiteral("Пользователь"), dialog);
        label_2->setObjectName(QStringLiteral("label_2"));
        gridLayout->addWidget(label_2, 1, 0);
        usersList = new QComboBox(dialog);
        usersList->setObjectName(QStringLiteral("usersList"));
        gridLayout->addWidget(usersList, 1, 1);

        label_3 = new QLabel(QStringLiteral("Пароль"), dialog);
        label_3->setObjectName(QStringLiteral("label_3"));
        gridLayout->addWidget(label_3, 2, 0);
        password = new QLineEdit(dialog);
        password->setObjectName(QStringLiteral("password"));
        password->setEchoMode(QLineEdit::Password);
        gridLayout->addWidget(password, 2, 1);

        okButton = new QPushButton(QStringLiteral("Проверить"), dialog);
        okButton->setObjectName(QStringLiteral("okButton"));
        gridLayout->addWidget(okButton, 3, 1);

        // The layout takes ownership of the spacer. As the only expanding row it takes up spare
        // height, which keeps the fields together at the top.
        gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding),
                            4, 1);

        // Must come last: it finds children by object name and links "okButton" to
        // on_okButton_clicked. Renaming either one alone breaks the link without a compile error.
        QMetaObject::connectSlotsByName(dialog);
    }
};

namespace {

// Sorts the items by plain code-unit order, upper case before lower case; the combo's own
// sort compares locale-aware and would not.
void sortByCodeUnits(QComboBox *combo)
{
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names.append(combo->itemText(i));
    // For example "anna", "Boris", "admin" becomes "Boris", "admin", "anna".
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // A list already in order is left alone, so the selection stays and the combo sends no
    // needless signals.
    if (sorted == names)
        return;
    // The choice is remembered by its text, because clear() loses it and its index may differ
    // after sorting. Only texts are put back, so data attached to items would be lost.
    const QString current = combo->currentText();
    combo->clear();
    combo->addItems(sorted);
    const int index = combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace

ClientChangeUserDialog::ClientChangeUserDialog(QWidget *parent) : QDialog(parent), ui(new Form)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Смена пользователя"));
}

ClientChangeUserDialog::~ClientChangeUserDialog() = default;

void ClientChangeUserDialog::setUsers(const QString &message, const QStringList &names)
{
    ui->messageLabel->setText(message);
    ui->usersList->clear();
    ui->usersList->addItems(names);
    sortByCodeUnits(ui->usersList);
    // Overrides the selection that the sort carried over: the first name in sorted order is
    // offered, or none for an empty list.
    ui->usersList->setCurrentIndex(ui->usersList->count() > 0 ? 0 : -1);
    ui->password->clear();
}

QString ClientChangeUserDialog::getUserName() const
{
    return ui->usersList->currentText();
}

QString ClientChangeUserDialog::getPassword() const
{
    return ui->password->text();
}

void ClientChangeUserDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Usually finds the names in order after setUsers and changes nothing, so a selection made
    // before showing is kept.
    sortByCodeUnits(ui->usersList);
}

void ClientChangeUserDialog::on_okButton_clicked()
{
    // Closes with the accepted result whatever was entered, even an empty password. The widgets
    // live on, so the getters still work.
    accept();
}
