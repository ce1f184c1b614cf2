/*
 * Edits the program-wide event levels and alarm sounds held by EventLevelSetup. refresh copies the
 * stored values into the controls; list choices then stay on the page until the save button writes
 * them, while sound switches and files are written by their own handlers. The loading flag
 * separates values set by code from clicks, as both arrive through the same stateChanged slots.
 * The handlers that write ask for the edit right again instead of relying on the inputs being
 * disabled.
 */
#include "events/forms/eventlevelsdialog.h"

#include "base/soundplayer.h"
#include "events/eventlevelsetup.h"
#include "events/forms/hintwindow.h"
#include "ui_eventlevelsdialog.h"
#include "users/user.h"

#include <QFileDialog>

namespace {

// The chooser used when none is installed. A cancelled dialog gives an empty path, which the
// callers take as no choice.
class DialogSoundFileChooser : public ISoundFileChooser
{
public:
    QString chooseSoundFile(QWidget *parent, const QString &caption, const QString &folder,
                            const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    }
};

// Not owned: an installed chooser must outlive its use or be replaced by null first.
ISoundFileChooser *installedChooser = nullptr;

// Event type written for each list index.
const int kTypeByIndex[] = {VeltoEvent::TypeNone, VeltoEvent::TypeLog, VeltoEvent::TypeInfo,
                            VeltoEvent::TypeWarning, VeltoEvent::TypeError};
// The code adds no items to the lists, so the items in the form must stand in the order of the
// table above.
const int kIndexCount = int(sizeof(kTypeByIndex) / sizeof(kTypeByIndex[0]));

// Ties a list on the page to the parameter it edits; both pointers are borrowed.
struct LevelRow
{
    QComboBox *combo;
    DBParamByType<VeltoEvent> *param;
};

// The ten edited level events with their lists, in the order of the rows on the page.
// The power and verification levels have no row and are never touched here.
QList<LevelRow> levelRows(Ui_EventLevelsDialog *ui)
{
    // The rows point at the live parameters, not at copies, so setValue on a row changes the level
    // itself. The list pointers exist only after setupUi.
    EventLevelSetup *levels = EventLevelSetup::instance();
    return {
        {ui->lostConnectionGlobalEventTypeCombo, &levels->lostConnectionEvent},
        {ui->lostDeviceGlobalEventTypeCombo, &levels->lostDeviceEvent},
        {ui->lostSensorGlobalEventTypeCombo, &levels->lostSensorEvent},
        {ui->changeRangeGlobalEventTypeCombo, &levels->changeRangeEvent},
        {ui->deviceRangeGlobalEventTypeCombo, &levels->deviceRangeEvent},
        {ui->progRangeGlobalEventTypeCombo, &levels->progRangeEvent},
        {ui->lightControlWriteCompleteEventTypeCombo, &levels->lightControlWriteCompleteEvent},
        {ui->lightControlWriteErrorEventTypeCombo, &levels->lightControlWriteErrorEvent},
        {ui->lightControlWrongScheduleEventTypeCombo, &levels->lightControlWrongScheduleEvent},
        {ui->lightControlBigTimeDeltaEventTypeCombo, &levels->lightControlBigTimeDeltaEvent},
    };
}

} // namespace

// The built-in dialog is made on the first call that finds no installed chooser and lives until
// the program ends; callers must not delete the result.
ISoundFileChooser *soundFileChooser()
{
    if (installedChooser)
        return installedChooser;
    static DialogSoundFileChooser dialog;
    return &dialog;
}

void setSoundFileChooser(ISoundFileChooser *chooser)
{
    installedChooser = chooser;
}

EventLevelsDialog::EventLevelsDialog(QWidget *parent)
    : QWidget(parent), ui(new Ui_EventLevelsDialog)
{
    ui->setupUi(this);
    // The slot is looked up by its text at run time, so updateRights must keep this name and stay
    // a slot. The controls are filled by refresh, not here.
    User::connectCurrentUserChanged(this, SLOT(updateRights()));
}

EventLevelsDialog::~EventLevelsDialog()
{
    delete ui;
}

// A type missing from the table leaves index at 0, the entry for TypeNone. TypeWarning, for
// example, is at place 3.
void EventLevelsDialog::setComboByType(QComboBox *combo, int type)
{
    int index = 0;
    for (int i = 0; i < kIndexCount; ++i) {
        if (kTypeByIndex[i] == type)
            index = i;
    }
    combo->setCurrentIndex(index);
}

int EventLevelsDialog::typeFromCombo(const QComboBox *combo)
{
    const int index = combo->currentIndex();
    // A list without a selection has index -1 and counts as TypeNone.
    if (index < 0 || index >= kIndexCount)
        return VeltoEvent::TypeNone;
    return kTypeByIndex[index];
}

bool EventLevelsDialog::mayEdit()
{
    return User::currentUser()->canEditSystem();
}

void EventLevelsDialog::setInputsEnabled(bool enabled)
{
    for (const LevelRow &row : levelRows(ui))
        row.combo->setEnabled(enabled);
    // The element type is spelled out because check boxes and buttons have no common type the
    // compiler could deduce from the braces.
    for (QWidget *w : std::initializer_list<QWidget *> {
             ui->errorSoundEnabledCheck, ui->warningSoundEnabledCheck, ui->playErrorSoundButton,
             ui->changeErrorSoundButton, ui->playWarningSoundButton, ui->changeWarningSoundButton,
             ui->saveButton})
        w->setEnabled(enabled);
}

void EventLevelsDialog::showStoredSwitches()
{
    // The old flag is restored, not cleared, because refresh calls this while it is loading
    // itself. Called from a switch handler, it keeps setChecked from entering that handler a
    // second time.
    const bool wasLoading = loading;
    loading = true;
    EventLevelSetup *levels = EventLevelSetup::instance();
    ui->errorSoundEnabledCheck->setChecked(levels->isErrorSoundEnabled());
    ui->warningSoundEnabledCheck->setChecked(levels->isWarningSoundEnabled());
    loading = wasLoading;
}

// List choices not yet saved are replaced by the stored types here, also when a sound button calls
// this.
void EventLevelsDialog::refresh()
{
    loading = true;
    setInputsEnabled(mayEdit());
    for (const LevelRow &row : levelRows(ui))
        setComboByType(row.combo, row.param->value.getType());
    showStoredSwitches();
    EventLevelSetup *levels = EventLevelSetup::instance();
    ui->errorSoundNameLabel->setText(levels->getErrorSoundPath());
    ui->warningSoundNameLabel->setText(levels->getWarningSoundPath());
    loading = false;
}

// Touches only the enabled state, so unsaved list choices stay on the page when the user changes.
void EventLevelsDialog::updateRights()
{
    setInputsEnabled(mayEdit());
}

void EventLevelsDialog::on_playErrorSoundButton_clicked()
{
    // The path is read at the click, so a file chosen a moment ago is the one heard.
    soundPlayer()->playPreview(EventLevelSetup::instance()->getErrorSoundPath());
}

void EventLevelsDialog::on_errorSoundEnabledCheck_stateChanged(int state)
{
    // refresh and showStoredSwitches set the boxes too; without this check their setChecked would
    // be taken for a click and written back.
    if (loading)
        return;
    // The inputs are disabled without the right; a change that still arrives is undone.
    if (!mayEdit()) {
        showStoredSwitches();
        return;
    }
    EventLevelSetup::instance()->setErrorSoundEnabled(state != Qt::Unchecked);
    // The icon is picked from both stored switches, so it must be updated after the new value is
    // set.
    HintWindow::instance()->updateSoundIcon();
}

void EventLevelsDialog::on_warningSoundEnabledCheck_stateChanged(int state)
{
    if (loading)
        return;
    if (!mayEdit()) {
        showStoredSwitches();
        return;
    }
    EventLevelSetup::instance()->setWarningSoundEnabled(state != Qt::Unchecked);
    HintWindow::instance()->updateSoundIcon();
}

void EventLevelsDialog::on_playWarningSoundButton_clicked()
{
    soundPlayer()->playPreview(EventLevelSetup::instance()->getWarningSoundPath());
}

void EventLevelsDialog::on_changeErrorSoundButton_clicked()
{
    if (mayEdit()) {
        const QString path = soundFileChooser()->chooseSoundFile(
            this, tr("Выбрать звук"), EventLevelSetup::soundFolder(), tr("Звуки (*.wav)"));
        // A cancelled choice keeps the stored file.
        if (!path.isEmpty())
            EventLevelSetup::instance()->setErrorSoundFile(path);
    }
    // Runs after a refusal or a cancelled choice as well, bringing the labels and the rights up to
    // date.
    refresh();
}

void EventLevelsDialog::on_changeWarningSoundButton_clicked()
{
    if (mayEdit()) {
        const QString path = soundFileChooser()->chooseSoundFile(
            this, tr("Выбрать звук"), EventLevelSetup::soundFolder(), tr("Звуки (*.wav)"));
        if (!path.isEmpty())
            EventLevelSetup::instance()->setWarningSoundFile(path);
    }
    refresh();
}

void EventLevelsDialog::on_saveButton_clicked()
{
    if (!mayEdit())
        return;
    // Only the type comes from the page; acknowledgement and return are fixed for levels.
    for (const LevelRow &row : levelRows(ui)) {
        // The level's own message is carried over, so saving a type does not erase it. The last
        // three arguments are manual acknowledgement, return message and the return switch.
        const VeltoEvent definition(typeFromCombo(row.combo), row.param->value.getMessage(), true,
                                    QString(), true);
        // Rows are written one by one; a level that refuses its value does not hold back those
        // after it.
        row.param->setValue(definition);
    }
}
