/*
 * Asks for a kind of connection and gives it as a short key. The caller runs execModal and, when
 * it returns true, reads getConnectionKind.
 */
#include "setup/newconnectiondialog.h"
#include "ui_newconnectiondialog.h"

NewConnectionDialog::NewConnectionDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::NewConnectionDialog)
{
    ui->setupUi(this);
    // The form's title is a placeholder: the window says what it makes.
    setWindowTitle(QStringLiteral("Новое соединение"));
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

NewConnectionDialog::~NewConnectionDialog() = default;

bool NewConnectionDialog::execModal()
{
    setModal(true);
    return exec() == QDialog::Accepted;
}

QString NewConnectionDialog::getConnectionKind() const
{
    // The order must match the items of connectionTypeCombo: index 0 gives "com", 3 gives "mb_ip",
    // and -1 or 4 gives an empty string.
    static const char *const kinds[] = {"com", "ip", "gsm", "mb_ip"};
    const int index = ui->connectionTypeCombo->currentIndex();
    if (index < 0 || index >= int(sizeof(kinds) / sizeof(kinds[0])))
        return QString();
    return QString::fromLatin1(kinds[index]);
}
