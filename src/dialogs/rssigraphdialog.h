#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QVector>

class IChannel;
class QDateEdit;
class QPushButton;
class QwtPlot;
class QwtPlotCurve;

// The received-signal level of a wireless channel's node over a range of whole days. The
// window asks for the rows of the range with newRangeRssiDtNeed; its host reads them and
// hands them back through setRssiData. Closing it only hides it.
class RssiGraphDialog : public QDialog
{
    Q_OBJECT
public:
    // A range longer than this asks the operator first: a long one blocks the window while
    // it loads.
    static constexpr qint64 questionAboveSeconds = 2678400; // 31 days

    explicit RssiGraphDialog(QWidget *parent = nullptr);
    ~RssiGraphDialog() override;

    // The channel drawn, and the title that names it; null keeps the title.
    void setChannel(IChannel *channel);
    IChannel *channel() const { return bound.data(); }

    // Draws the points over the range of the date fields (its first day from 00:00:00 to its
    // last at 23:59:59) and the level axis 40..120, then empties both vectors.
    void setRssiData(QVector<double> &times, QVector<double> &levels);

    // The first and last day the date fields give, and the instants of the axis range.
    QDate fromDate() const;
    QDate toDate() const;
    static QDateTime rangeStart(const QDate &from);
    static QDateTime rangeEnd(const QDate &to);

    QwtPlot *plot() const { return rssiPlot; }
    QwtPlotCurve *curve() const { return rssiCurve; }

signals:
    // The operator asked for the days from..to (both included).
    void newRangeRssiDtNeed(QDate from, QDate to);

private slots:
    void on_btnSelectNewRssiDataTime_clicked();
    void on_btnCloseRssiGraph_clicked();

private:
    QPointer<IChannel> bound;
    QwtPlot *rssiPlot = nullptr;
    // Owned by the window; attached to the plot only while it shows data.
    QwtPlotCurve *rssiCurve = nullptr;
    QDateEdit *dtFrom = nullptr;
    QDateEdit *dtTo = nullptr;
};
