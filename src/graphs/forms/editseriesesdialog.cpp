/*
 * Shows one bound series in a panel of widgets and writes the user's edits straight back to it.
 * setSeries swaps the binding and its connections, then updateCurrentSeries redraws everything;
 * the same refresh runs when the series reports a change, is destroyed, or the current user
 * changes. The widget slots go the other way, from widget to series. Because both directions use
 * the same widgets, a refresh blocks the signals of the check boxes and the pen-style box, so that
 * showing a value is not taken for an edit. The series is held by a weak pointer and tested before
 * each use.
 */
#include "graphs/forms/editseriesesdialog.h"

#include "base/helpers.h"
#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "db/lightschedulestore.h"
#include "graphs/seriesmodel.h"
#include "model/applicationhooks.h"
#include "ui_editseriesesdialog.h"
#include "users/user.h"

#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolTip>

#include <functional>
#include <vector>

namespace {

// The pen styles the series offers, by index: no line, solid, dashes, dots, dash-dot,
// dash-dot-dot.
constexpr int penStyleCount = 6;

// One text serves both for filling the labels and for the comparison in eventFilter, so the
// placeholder is recognised there and never lands on the clipboard.
const QString &noChannelText()
{
    static const QString text = QStringLiteral("---");
    return text;
}

QString backgroundStyle(int color)
{
    return QStringLiteral("QLabel {background-color : %1;}").arg(rgbStringFromInt(color));
}

// The index is cast straight to Qt::PenStyle, so an item's place in the combo box is also the
// value stored in the series. Index 0 is Qt::NoPen and leaves the picture plain white; index 1
// draws a solid line.
QIcon penStyleIcon(int style)
{
    QPixmap picture(100, 5);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QPen(QBrush(Qt::black), 2, Qt::PenStyle(style)));
    const int middle = picture.height() / 2;
    painter.drawLine(0, middle, picture.width(), middle);
    // Painting ends before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

} // namespace

EditSeriesesDialog::EditSeriesesDialog(QWidget *parent)
    : QWidget(parent), ui(new Ui::EditSeriesesDialog)
{
    ui->setupUi(this);
    // Double-clicks on the serial's label are caught in eventFilter, without a label class of its
    // own.
    ui->seriesChannelID->installEventFilter(this);
    User::connectCurrentUserChanged(this, SLOT(updateCurrentSeries()));
}

EditSeriesesDialog::~EditSeriesesDialog() = default;

void EditSeriesesDialog::setSeries(SeriesModel *newSeries)
{
    // Cuts every connection from the old series to the panel; otherwise its later changes would
    // still cause refreshes here. If the old series has been destroyed, the pointer is already
    // null and there is nothing to cut.
    if (series)
        disconnect(series, nullptr, this, nullptr);
    series = newSeries;
    if (newSeries) {
        connect(newSeries, &IDBParamContainer::changed, this,
                &EditSeriesesDialog::updateCurrentSeries, Qt::UniqueConnection);
        // A series that goes leaves the panel unbound, not showing what is no more.
        connect(newSeries, &QObject::destroyed, this, &EditSeriesesDialog::updateCurrentSeries,
                Qt::UniqueConnection);
    }

    // Clearing and refilling the box moves its current index to -1 and then to 0. The new series
    // is already bound at this point, so without the block the index slot would store style 0 in
    // it.
    const QSignalBlocker blocker(ui->cmbPenTypeLine);
    fillPenTypes();
    updateCurrentSeries();
}

void EditSeriesesDialog::fillPenTypes()
{
    QComboBox *combo = ui->cmbPenTypeLine;
    combo->clear();
    QPalette palette = combo->palette();
    palette.setBrush(QPalette::All, combo->backgroundRole(), QBrush(Qt::white, Qt::SolidPattern));
    combo->setPalette(palette);
    for (int style = 0; style < penStyleCount; ++style)
        combo->addItem(penStyleIcon(style), QString());
    combo->setIconSize(combo->size());
}

// Works in two stages: the panel as a whole is enabled by series and user right, then the
// channel-dependent widgets by whether the channel was found. The name is shown in either case,
// since it comes from the series and not from the channel.
void EditSeriesesDialog::updateCurrentSeries()
{
    SeriesModel *current = series.data();
    if (current)
        ui->seriesNameEdit->setText(current->getCaption());
    else
        ui->seriesNameEdit->clear();
    // Every refresh (each change of the series, from anywhere) decides the enabling anew, so
    // it asks for the right itself: the panel never opens to a user who may not edit graphs.
    setEnabled(current && User::currentUser()->canEditGraphs());
    // Id 0 means no channel and is not looked up. A lookup that finds nothing ends in the same
    // null pointer, so both cases take the placeholder branch below.
    const int channelId = current ? current->getChannelID() : 0;
    IChannel *channel = channelId != 0 ? IChannel::getChannelList()->getById(channelId) : nullptr;

    struct Line
    {
        QCheckBox *check;
        QLabel *colorLabel;
        QToolButton *colorButton;
        int kind;
    };
    // The last number is the kind passed to getRangeColorInt and getShowRange. It has to match the
    // series' own numbering: 0 and 1 for the device range's minimum and maximum, 2 and 3 for the
    // program range's.
    const Line lines[] = {
        {ui->minRangeCheck, ui->minRangeColorLabel, ui->minRangeColorButton, 0},
        {ui->maxRangeCheck, ui->maxRangeColorLabel, ui->maxRangeColorButton, 1},
        {ui->minProgCheck, ui->minProgColorLabel, ui->minProgColorButton, 2},
        {ui->maxProgCheck, ui->maxProgColorLabel, ui->maxProgColorButton, 3},
    };

    // Showing the series must never write to it: a series whose channel is gone would
    // otherwise lose its threshold flags and its pen style to the cleared widgets.
    std::vector<QSignalBlocker> blockers;
    // Four check boxes and the pen-style box make five. The vector lives to the end of the method,
    // so all five stay silent until the last widget is set.
    blockers.reserve(5);
    for (const Line &line : lines)
        blockers.emplace_back(line.check);
    blockers.emplace_back(ui->cmbPenTypeLine);

    const bool known = channel != nullptr;
    // A channel can only have been found through a series, so current is not null inside this
    // branch.
    if (known) {
        ui->seriesChannelLabel->setText(channel->getFullName());
        ui->seriesChannelID->setText(channel->getSensorIdStrRealForDisplay());
        ui->seriesColorLabel->setStyleSheet(backgroundStyle(current->getColorInt()));
        for (const Line &line : lines) {
            line.colorLabel->setStyleSheet(backgroundStyle(current->getRangeColorInt(line.kind)));
            line.check->setChecked(current->getShowRange(line.kind));
        }
        ui->cmbPenTypeLine->setCurrentIndex(current->getTypeLine());
    } else {
        ui->seriesChannelLabel->setText(noChannelText());
        ui->seriesChannelID->setText(noChannelText());
        // An empty style sheet takes the previous channel's colour off the label.
        ui->seriesColorLabel->setStyleSheet(QString());
        for (const Line &line : lines) {
            line.colorLabel->setStyleSheet(QString());
            line.check->setChecked(false);
        }
        ui->cmbPenTypeLine->setCurrentIndex(0);
    }
    // These states lie beneath the panel's own: a widget enabled here still stays off while the
    // whole panel is disabled.
    ui->seriesChannelLabel->setEnabled(known);
    ui->seriesColorLabel->setEnabled(known);
    ui->seriesColorButton->setEnabled(known);
    for (const Line &line : lines) {
        line.colorLabel->setEnabled(known);
        line.colorButton->setEnabled(known);
        line.check->setEnabled(known);
    }
    ui->cmbPenTypeLine->setEnabled(known);
}

void EditSeriesesDialog::on_seriesNameEdit_editingFinished()
{
    if (!series)
        return;
    QString name = ui->seriesNameEdit->text();
    // The helper changes the name in place and returns true if it replaced something. Only then is
    // the field rewritten, so that it shows the name that is stored. Setting the text from code
    // does not emit editingFinished, so the slot does not call itself.
    if (replaceSpecialChars(name)) {
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("Обнаруженные спецсимволы заменены на подчеркивание."));
        ui->seriesNameEdit->setText(name);
    }
    series->setName(name);
}

namespace {
// Asks for a new colour of one line of the series, starting from its stored colour, and
// hands the answer to the line's setter; a cancelled choice stores nothing. The series may go
// while the dialog is open.
void chooseColor(QWidget *panel, SeriesModel *bound,
                 const std::function<int(SeriesModel *)> &stored,
                 const std::function<void(SeriesModel *, const QColor &)> &store)
{
    // The answer belongs to the series bound at the click, even if the panel is bound to another
    // one while the dialog is open. The weak pointer turns null if that series is deleted, hence
    // the second test after the dialog.
    QPointer<SeriesModel> target = bound;
    if (!target)
        return;
    QColor start;
    setColorFromInt(start, stored(target));
    const QColor chosen = messageBoxes()->getColor(start, panel, QString());
    if (target && chosen.isValid())
        store(target, chosen);
}
} // namespace

void EditSeriesesDialog::on_seriesColorButton_clicked()
{
    chooseColor(
        this, series, [](SeriesModel *s) { return s->getColorInt(); },
        [](SeriesModel *s, const QColor &c) { s->setColor(c); });
}

void EditSeriesesDialog::on_minRangeColorButton_clicked()
{
    chooseColor(
        this, series, [](SeriesModel *s) { return s->getColorMinDeviceRangeInt(); },
        [](SeriesModel *s, const QColor &c) { s->setColorMinDeviceRange(c); });
}

void EditSeriesesDialog::on_maxRangeColorButton_clicked()
{
    chooseColor(
        this, series, [](SeriesModel *s) { return s->getColorMaxDeviceRangeInt(); },
        [](SeriesModel *s, const QColor &c) { s->setColorMaxDeviceRange(c); });
}

void EditSeriesesDialog::on_minProgColorButton_clicked()
{
    chooseColor(
        this, series, [](SeriesModel *s) { return s->getColorMinProgRangeInt(); },
        [](SeriesModel *s, const QColor &c) { s->setColorMinProgRange(c); });
}

void EditSeriesesDialog::on_maxProgColorButton_clicked()
{
    chooseColor(
        this, series, [](SeriesModel *s) { return s->getColorMaxProgRangeInt(); },
        [](SeriesModel *s, const QColor &c) { s->setColorMaxProgRange(c); });
}

// Reached by the user's click but not by a refresh, which blocks the box's signals. As in the
// three slots after it, only Qt::Checked counts as on.
void EditSeriesesDialog::on_minRangeCheck_stateChanged(int state)
{
    if (series)
        series->setShowMinDeviceRange(state == Qt::Checked);
}

void EditSeriesesDialog::on_maxRangeCheck_stateChanged(int state)
{
    if (series)
        series->setShowMaxDeviceRange(state == Qt::Checked);
}

void EditSeriesesDialog::on_minProgCheck_stateChanged(int state)
{
    if (series)
        series->setShowMinProgRange(state == Qt::Checked);
}

void EditSeriesesDialog::on_maxProgCheck_stateChanged(int state)
{
    if (series)
        series->setShowMaxProgRange(state == Qt::Checked);
}

void EditSeriesesDialog::on_cmbPenTypeLine_currentIndexChanged(int index)
{
    // An emptied box reports index -1, which is no pen style and must not reach the series.
    if (series && index >= 0)
        series->setTypeLine(index);
}

void EditSeriesesDialog::on_delButton_clicked()
{
    // Taken before the unbinding, which empties the panel's own pointer.
    SeriesModel *doomed = series.data();
    // Unbound before the question: whatever the answer, the panel shows no series.
    setSeries(nullptr);
    confirmDeleteApplicationObject(doomed);
}

bool EditSeriesesDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->seriesChannelID && event->type() == QEvent::MouseButtonDblClick) {
        const QString serial = ui->seriesChannelID->text();
        if (!serial.isEmpty() && serial != noChannelText())
            QGuiApplication::clipboard()->setText(serial);
    }
    // The event is passed on even after a copy, so the label still handles its double-click as
    // usual.
    return QWidget::eventFilter(watched, event);
}
