#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVector>

#include <functional>

// A named light profile for one day: points, each a time of day in minutes after midnight
// with a light power (percent times 100). The points are rows of light_schedule_days; the
// caption is the only parameter. Light schedules turn the day table of every day schedule
// they use into the profile table of the light-control module.
class DaySchedule : public IDBParamContainer
{
    Q_OBJECT
public:
    struct SPoint
    {
        int id = 0;
        int offset = 0; // minutes after 00:00, 0 to 1440 (the end of the day)
        int power = 0; // 0 to 10000
    };

    // Largest offset and power the module takes.
    static constexpr int maxOffset = 1440;
    static constexpr int maxPower = 10000;

    DaySchedule();
    ~DaySchedule() override;

    static const QString &staticTypeName(); // "DaySchedule"
    static DBParamContainerListType<DaySchedule> &getList();

    // Whole minutes after midnight; a time after 23:59:00.000 gives 1440, an invalid one 0.
    static int offsetOfTime(const QTime &time);
    // The time of day shown for an offset: 23:59:59 from the end of the day (1440) on, so
    // that offsetOfTime gives 1440 back; 00:00 for a negative offset.
    static QTime timeOfOffset(int offset);
    // A power entered as a percentage with two decimals, rounded to the stored hundredths
    // (0.29 gives 29, not the 28 of a truncation).
    static int powerFromPercent(double percent);

    const QString &getTypeName() const override;
    const QString &getCaption() const override;
    QVariantMap getJsonObject() override;
    // Mirrors the points of a map of this type without writing rows. A map of another type,
    // or one that names a point id twice, is refused and changes nothing.
    bool setJsonObject(const QVariantMap &map) override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    DBParamContainerList *typeList() override;
    // The one day schedule editor, bound to this schedule (installed by the window folders).
    IBaseDialog *getDialog() override;
    // The schedule's side-list block, made by the installed maker on first use.
    GuiItems getGuiItems() override { return Windows::guiItems(this, guiItems); }

    // The block's and the editor's makers live in folders above this one, which install them.
    using Windows = ObjectWindows<DaySchedule>;
    using DialogProvider = Windows::BoundDialogProvider;
    static void setDialogProvider(DialogProvider provider)
    {
        Windows::setBoundDialogProvider(std::move(provider));
    }

    void setCaption(const QString &text);

    // Takes a stored point under its id (start-up), or changes the point of that id.
    void setPoint(int id, int offset, int power);
    // A new point with a new row; the new point's id, or 0 when no row could be stored.
    int addPoint(const QTime &time, int power);
    // Changes a point of this schedule and its row; an unknown id adds a new point.
    void updatePoint(int id, const QTime &time, int power);
    // Removes a point of this schedule and its row. An id the schedule does not hold
    // touches nothing (the row may be another schedule's); false then.
    bool removePoint(int id);

    bool hasPoint(int id) const { return pointsById.contains(id); }
    // Whether a point other than the one of that id stands at the offset: the module holds
    // one power per time of day.
    bool isOffsetTaken(int offset, int otherThanId = 0) const;
    int pointCount() const { return pointsByOffset.size(); }
    // Every point in offset order, on a copy: the function may change the schedule.
    void forEachPoint(const std::function<void(SPoint)> &fn) const;

    // Builds the day table (point count, then offset and power of every point in offset
    // order) and its error text, unless a table is already built.
    void buildTable();
    const QVector<int> &dayTable() const { return m_dayTable; }
    const QString &dayTableError() const { return m_dayTableError; }

    Params::lightDaySchedule_caption caption;

private:
    GuiItems guiItems;
    // Puts a point into both containers (after points of an equal offset); no row.
    void insertPoint(SPoint *point);
    void placeByOffset(SPoint *point);
    // Sets offset and power of a held point, moves it to its place and updates its row.
    void changePoint(SPoint *point, int offset, int power);
    void clearPoints();
    void tableChanged();

    QMap<int, SPoint *> pointsById;
    QList<SPoint *> pointsByOffset;
    QVector<int> m_dayTable;
    QString m_dayTableError;
};
