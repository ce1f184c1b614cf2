#pragma once

#include <QModelIndex>
#include <QWidget>

#include <memory>

namespace Ui {
class InformerFiltersSetups;
}

// The settings page of the notification groups: the list of all groups, whose click shows
// the group's editor, and the button that adds a group named "Новый фильтр" and shows it.
// Adding needs the right to edit informers.
class InformerFiltersSetups : public QWidget
{
    Q_OBJECT
public:
    explicit InformerFiltersSetups(QWidget *parent = nullptr);
    ~InformerFiltersSetups() override;

public slots:
    void onUserChanged();

private slots:
    void on_addButton_clicked();
    void on_filtersList_clicked(const QModelIndex &index);

private:
    std::unique_ptr<Ui::InformerFiltersSetups> ui;
};
