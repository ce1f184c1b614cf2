/*
 * Remembers what each spin box shows after setValue, not the value passed in: 500 in a box limited
 * to 100 is remembered as 100 and counts as untouched.
 */
#include "setup/filledboxes.h"

#include <QSpinBox>

void FilledBoxes::fill(QSpinBox *box, int value, bool force)
{
    const auto it = filled.constFind(box);
    if (!force && it != filled.constEnd() && box->value() != it.value())
        return;
    box->setValue(value);
    filled.insert(box, box->value());
}

bool FilledBoxes::edited(QSpinBox *box) const
{
    const auto it = filled.constFind(box);
    // A box never filled counts as edited.
    return it == filled.constEnd() || box->value() != it.value();
}

void FilledBoxes::settle()
{
    for (auto it = filled.begin(); it != filled.end(); ++it)
        it.value() = it.key()->value();
}
