#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class LightSchedule;
class QIODevice;

// A light schedule as an XML file: its caption and, per record in day order, the day number
// with a full copy of the day schedule's caption and points. The file carries no ids, so it
// moves a schedule between databases.
//
//   <Schedule>
//       <Name>caption</Name>
//       <Days>
//           <Day>
//               <Name>day schedule caption</Name>
//               <Start>day number</Start>
//               <Items>
//                   <Item><Offset>minutes after 00:00</Offset><Power>0..10000</Power></Item>
//               </Items>
//           </Day>
//       </Days>
//   </Schedule>
namespace LightScheduleXml {

// Writes the file through a temporary file that replaces path only once it is complete, so
// a failed export leaves an existing file as it was. False with the reason in *error.
bool exportToFile(const LightSchedule &schedule, const QString &path, QString *error = nullptr);

// Reads and checks the whole file first; only then creates a new day schedule for every day
// (through the application) and appends its record to the schedule. A file that cannot be
// read or is malformed changes nothing: false with the reason (line and column for XML
// errors) in *error.
bool importFromFile(LightSchedule &schedule, const QString &path, QString *error = nullptr);

// What a file holds, as read; nothing of it is applied yet.
struct FileContent
{
    struct Point
    {
        int offset = 0; // as in the file, 0 or more (1440 and above mean the end of the day)
        int power = 0; // 0 or more
    };
    struct Day
    {
        QString caption;
        int start = -1; // the record's day number; below 0: the day gets no record
        QList<Point> points;
    };

    // The caption of every Schedule element that had a Name, in file order.
    QStringList captions;
    // The days of every Schedule element, in file order.
    QList<Day> days;
};

// The schedule written to an open device (the layer under exportToFile).
bool writeSchedule(const LightSchedule &schedule, QIODevice *device, QString *error = nullptr);

// Reads a whole document from an open device into *content. On malformed XML (or an element
// inside a text element) false with the reader's message, line and column in *error; *content
// is left as it was.
bool readContent(QIODevice *device, FileContent *content, QString *error = nullptr);

// Applies content that was read to the schedule: its captions in order, then per day a new
// day schedule made by the application, its caption and points, and for a day number of 0 or
// more its record. False with the reason when the application makes no day schedule or a row
// is not stored; what was applied before that stays.
bool applyContent(LightSchedule &schedule, const FileContent &content, QString *error = nullptr);

} // namespace LightScheduleXml
