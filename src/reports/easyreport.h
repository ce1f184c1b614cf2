#pragma once

#include <QDate>
#include <QPointer>
#include <QTime>
#include <QWidget>

class QCalendarWidget;

namespace Ui {
class EasyReport;
}

// The small window in which the user confirms the header texts, the period, the two times of
// day and the folder of a reading journal. It builds no report: one signal hands everything
// over, and the window closes itself after either button.
class EasyReport : public QWidget
{
    Q_OBJECT
public:
    explicit EasyReport(QWidget *parent = nullptr);
    ~EasyReport() override;

    void setFabricName(const QString &text);
    void setGraphName(const QString &text);
    void setAddress(const QString &text);
    void setResponsible(const QString &text);
    // An empty folder shows "...".
    void setPath(const QString &folder);
    void setDateStart(const QDate &date);
    void setDateEnd(const QDate &date);
    void setTime1(const QTime &time);
    void setTime2(const QTime &time);
    void setShowTimeMeasure(bool on);

    QString getFabricName() const;
    QString getGraphName() const;
    QString getAddress() const;
    QString getResponsible() const;
    // The chosen folder, or the program folder's "EasyReports", made when missing (the
    // program folder itself when it cannot be made).
    QString getPath() const;
    QDate getDateStart() const;
    QDate getDateEnd() const;
    QTime getTime1() const;
    QTime getTime2() const;
    bool getShowTimeMeasure() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The calendars, made on first use (for tests).
    QCalendarWidget *startCalendar() const { return calendarFrom; }
    QCalendarWidget *endCalendar() const { return calendarTo; }

signals:
    // Dates as "dd.MM.yyyy", times as "hh:mm:ss".
    void formDoneReport(const QString &enterpriseName, const QString &graphName,
                        const QString &address, const QString &responsible, const QString &folder,
                        const QString &dateFrom, const QString &dateTo, const QString &time1,
                        const QString &time2, bool showTimeMeasure);

public slots:
    void on_btnMadeReport_clicked();
    void on_btnCancel_clicked();
    void on_btnCalendarFrom_clicked();
    void on_btnCalendarTo_clicked();
    void calendarFromChanged();
    void calendarToChanged();
    void changePathNeed();

private:
    QString defaultPath(const char *logText) const;
    QCalendarWidget *showCalendar(QCalendarWidget *&calendar, const QDate &date,
                                  const QString &title);

    Ui::EasyReport *ui = nullptr;
    QCalendarWidget *calendarFrom = nullptr;
    QCalendarWidget *calendarTo = nullptr;
};
