#include "users/forms/requestadminpermissiondialog.h"

#include "base/messageboxes.h"
#include "base/settingsfile.h"
#include "model/applicationhooks.h"
#include "ui_requestadminpermissiondialog.h"

#include <QCryptographicHash>
#include <QSettings>

namespace {

QSettings *settings()
{
    return settingsStore();
}

// Compares every byte whatever the first difference, so the time taken says nothing about
// how much of the digest was right.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    const int n = qMax(a.size(), b.size());
    unsigned int diff = static_cast<unsigned int>(a.size() ^ b.size());
    for (int i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b.at(i)) : 0;
        diff |= static_cast<unsigned int>(x ^ y);
    }
    return diff == 0;
}

} // namespace

RequestAdminPermissionDialog::RequestAdminPermissionDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::RequestAdminPermissionDialog)
{
    ui->setupUi(this);
}

RequestAdminPermissionDialog::~RequestAdminPermissionDialog() = default;

int RequestAdminPermissionDialog::execModal()
{
    setModal(true);
    return exec();
}

bool RequestAdminPermissionDialog::passwordMatchesStored(const QString &typed)
{
    // Installations keep the unsalted lower-case MD5 of the password; the stored text is
    // compared exactly, so a digest kept in upper case never matches.
    const QByteArray digest
        = QCryptographicHash::hash(typed.toUtf8(), QCryptographicHash::Md5).toHex();
    const QByteArray stored
        = settings()->value(QStringLiteral("Permissions/Values/password")).toString().toUtf8();
    return constantTimeEquals(digest, stored);
}

void RequestAdminPermissionDialog::on_tryEnteredPasswordButton_clicked()
{
    if (passwordMatchesStored(ui->passwordEdit->text())) {
        accept();
        close();
        return;
    }
    messageBoxes()->warning(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Неверный пароль"),
                            QMessageBox::Ok);
}

void RequestAdminPermissionDialog::on_cancelButton_clicked()
{
    close();
}
