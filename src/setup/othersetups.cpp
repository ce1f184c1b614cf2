#include "setup/othersetups.h"
#include "ui_othersetups.h"

#include "mainwindow/ibasedialog.h"

#include <QCoreApplication>
#include <QMap>
#include <QPointer>
#include <QPushButton>

namespace {

struct FormEntry
{
    OtherSetups::FormMaker maker;
    QPointer<QWidget> form;
};

QMap<QString, FormEntry> &formEntries()
{
    static QMap<QString, FormEntry> entries;
    return entries;
}

// A form that no stack holds has no parent to take it down.
void dropForm(FormEntry &entry)
{
    if (entry.form && !entry.form->parent())
        delete entry.form.data();
    entry.form.clear();
}

void deleteParentlessForms()
{
    for (FormEntry &entry : formEntries())
        dropForm(entry);
    formEntries().clear();
}

} // namespace

OtherSetups::OtherSetups(QWidget *parent) : QWidget(parent), ui(new Ui::OtherSetups)
{
    ui->setupUi(this);
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        const QString name = button->objectName();
        button->setVisible(hasFormMaker(name));
        connect(button, &QPushButton::clicked, this, [name] { showForm(name); });
    }
}

OtherSetups::~OtherSetups() = default;

void OtherSetups::setFormMaker(const QString &buttonName, FormMaker maker)
{
    static const bool cleanupInstalled = [] {
        qAddPostRoutine(deleteParentlessForms);
        return true;
    }();
    Q_UNUSED(cleanupInstalled)
    QMap<QString, FormEntry> &entries = formEntries();
    FormEntry &entry = entries[buttonName];
    dropForm(entry);
    if (!maker) {
        entries.remove(buttonName);
        return;
    }
    entry.maker = std::move(maker);
}

bool OtherSetups::hasFormMaker(const QString &buttonName)
{
    return formEntries().contains(buttonName);
}

QWidget *OtherSetups::showForm(const QString &buttonName, QStackedWidget *stack)
{
    auto found = formEntries().find(buttonName);
    if (found == formEntries().end())
        return nullptr;
    QWidget *form = found->maker(found->form.data());
    found->form = form;
    showSetupWidget(form, stack);
    return form;
}
