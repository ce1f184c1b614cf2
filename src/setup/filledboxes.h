#pragma once

#include <QHash>

class QSpinBox;

// What each spin box of an editor was filled with. A box whose value still equals it is
// untouched: a refresh of the object may show the object's value there, and a save leaves
// the stored value alone (a stored value outside the box's range stays as it is). A box the
// user changed keeps the change over refreshes until it is saved or the editor is bound anew.
class FilledBoxes
{
public:
    // Shows the value unless the box was changed since it was last filled; `force` fills it
    // anyway (a new binding).
    void fill(QSpinBox *box, int value, bool force);
    // True when the box shows something else than it was filled with.
    bool edited(QSpinBox *box) const;
    // The shown values become the filled ones, as after a save.
    void settle();

private:
    QHash<QSpinBox *, int> filled;
};
