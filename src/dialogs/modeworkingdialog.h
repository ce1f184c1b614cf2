#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QTime>

class IVeltoWorkingPeriod;

namespace Ui {
class ModeWorkingDialog;
}

// The working mode of a working period, placed inside the form of the object that owns the
// period: off, always, or every day between two times of day ("H:mm"). It shows the bound
// period; the host's save writes back what the operator set.
class ModeWorkingDialog : public QGroupBox
{
    Q_OBJECT
public:
    explicit ModeWorkingDialog(QWidget *parent = nullptr);
    ~ModeWorkingDialog() override;

    // Shows the period: the combo at its mode (no current item for a mode outside 0..2), the
    // two fields at its start and end. A number of minutes that is no time of day (below 0,
    // or 1440 and more) leaves its field at the time it showed. Null unbinds and leaves the
    // fields as they are.
    void setWorkingPeriod(IVeltoWorkingPeriod *period);
    IVeltoWorkingPeriod *workingPeriod() const { return period.data(); }

    // Writes into the bound period, through its setters, each of the mode, the start and the
    // end that differs from the period's own; a value the editor could not show is kept
    // unless the operator changed its field. Nothing without a bound period.
    void save();
    void setEditable(bool editable);

    // Minutes after midnight as a time of day, invalid outside 0..1439; and back.
    static QTime timeOfMinutes(int minutes);
    static int minutesOfTime(const QTime &time);

private:
    Ui::ModeWorkingDialog *ui;
    QPointer<IVeltoWorkingPeriod> period;
    // What the fields showed right after binding, so that an unshowable value stays stored
    // while the operator leaves its field alone.
    int shownFrom = 0;
    int shownTo = 0;
};
