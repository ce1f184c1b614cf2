#pragma once

#include <QComboBox>

// The journal's object choice: a combo box whose rows are ticked one by one. For now it is a
// plain combo box that holds the rows; ticking, the cut display text and the filter come with
// the journal tab.
class ComboMultiline : public QComboBox
{
    Q_OBJECT
public:
    explicit ComboMultiline(QWidget *parent = nullptr) : QComboBox(parent) { }
};
