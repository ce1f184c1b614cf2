#pragma once

#include "light/dayschedule.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

// A sequence of day schedules: each record runs its day schedule from its day index until
// the day before the next record's. The records are rows of light_schedule; the caption is
// the only parameter. buildTables turns the schedule into the light-control module's two
// tables of 16-bit words and the check value the module reports back:
//  - table A (profiles): its word count, then the day table of every day schedule in use,
//    in the order the records first use them;
//  - table B (sequence): the record count, then per record its repeat count in bits 0-7
//    and its profile number in bits 8-15;
//  - check value: CRC-16/MODBUS over table B then table A, each word low byte first.
class LightSchedule : public IDBParamContainer
{
    Q_OBJECT
public:
    struct SRecord
    {
        int id = 0;
        int dayIndex = 0;
        // Not owned; null when the record names no loaded day schedule.
        QPointer<DaySchedule> day;
        QString error;

        int dayScheduleId() const { return day ? day->getId() : 0; }
        // The record's own error, else its day schedule's range error, else empty.
        QString errorText() const;
    };

    // The widest repeat count and profile number a word of table B can hold.
    static constexpr int maxFieldValue = 255;

    LightSchedule();
    ~LightSchedule() override;

    static const QString &staticTypeName(); // "LightSchedule"
    static DBParamContainerListType<LightSchedule> &getList();

    const QString &getTypeName() const override;
    const QString &getCaption() const override;
    QVariantMap getJsonObject() override;
    // Mirrors the records of a map of this type without writing rows. A map of another type,
    // or one that names a record id twice, is refused and changes nothing.
    bool setJsonObject(const QVariantMap &map) override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    DBParamContainerList *typeList() override;
    // The one light schedule editor, bound to this schedule (installed by the window folders).
    IBaseDialog *getDialog() override;
    // The schedule's side-list block, made by the installed maker on first use.
    GuiItems getGuiItems() override { return Windows::guiItems(this, guiItems); }

    // The block's and the editor's makers live in folders above this one, which install them.
    using Windows = ObjectWindows<LightSchedule>;
    using DialogProvider = Windows::BoundDialogProvider;
    static void setDialogProvider(DialogProvider provider)
    {
        Windows::setBoundDialogProvider(std::move(provider));
    }

    void setCaption(const QString &text);

    // Takes a stored record under its id (start-up), or changes the record of that id.
    void setRecord(int id, int dayIndex, int dayScheduleId);
    // A new record with a new row; its id, or LightScheduleDayNotStored.
    int addRecord(int dayIndex, int dayScheduleId);
    // Changes a record of this schedule and its row; an unknown id adds a new record.
    void updateRecord(int id, int dayIndex, int dayScheduleId);
    // Removes a record of this schedule and its row. An id the schedule does not hold
    // touches nothing (the row may be another schedule's); false then.
    bool removeRecord(int id);

    bool hasRecord(int id) const { return recordsById.contains(id); }
    int recordCount() const { return recordsByDay.size(); }
    // Every record in day order, on a copy: the function may change the schedule.
    void forEachRecord(const std::function<void(SRecord)> &fn) const;

    // Builds both tables, the error texts and the check value unless both are built.
    void buildTables();
    const QVector<int> &profileTable() const { return m_profileTable; }
    const QVector<int> &sequenceTable() const { return m_sequenceTable; }
    quint16 checkValue() const { return m_checkValue; }
    const QString &tablesError() const { return m_tablesError; }
    // False when a repeat count or a profile number of the last build does not fit its 8
    // bits: the module would run other profiles than the schedule says, so such tables must
    // not be written to it.
    bool tablesAccepted() const { return m_tablesAccepted; }

    Params::lightSchedule_caption caption;

public slots:
    // A day schedule in use changed: the tables are built again on the next request.
    void dayChanged();

private:
    GuiItems guiItems;
    void placeByDay(SRecord *record);
    void linkDay(DaySchedule *day);
    // Drops the connections from the day schedule when no record uses it any more.
    void releaseDay(DaySchedule *day);
    void clearRecords();
    void tablesChanged();

    QMap<int, SRecord *> recordsById;
    QList<SRecord *> recordsByDay;
    QVector<int> m_profileTable;
    QVector<int> m_sequenceTable;
    quint16 m_checkValue = 0;
    QString m_tablesError;
    bool m_tablesAccepted = true;
};
