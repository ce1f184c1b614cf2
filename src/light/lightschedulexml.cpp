#include "light/lightschedulexml.h"

#include "db/lightschedulestore.h"
#include "light/dayschedule.h"
#include "light/lightschedule.h"
#include "model/applicationhooks.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QSaveFile>
#include <QTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace LightScheduleXml {

namespace {

const QString scheduleTag = QStringLiteral("Schedule");
const QString nameTag = QStringLiteral("Name");
const QString daysTag = QStringLiteral("Days");
const QString dayTag = QStringLiteral("Day");
const QString startTag = QStringLiteral("Start");
const QString itemsTag = QStringLiteral("Items");
const QString itemTag = QStringLiteral("Item");
const QString offsetTag = QStringLiteral("Offset");
const QString powerTag = QStringLiteral("Power");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Where the reader stands; elements of other names leave it where it is, so what they
// enclose is read as if they were not there.
enum class Level { Document, Schedule, Days, Day, Items, Item };

// A decimal int, or -1 when the text is none.
int numberOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : -1;
}

// The time of day at which a point of the offset is added: the whole minutes after 00:00,
// and for the end of the day (or beyond it) the last second, which the day schedule counts
// as offset 1440.
QTime timeOfOffset(int offset)
{
    if (offset >= DaySchedule::maxOffset)
        return QTime(23, 59, 59);
    return QTime(0, 0).addSecs(offset * 60);
}

} // namespace

bool writeSchedule(const LightSchedule &schedule, QIODevice *device, QString *error)
{
    QXmlStreamWriter writer(device);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(scheduleTag);
    writer.writeTextElement(nameTag, schedule.getCaption());
    writer.writeStartElement(daysTag);
    schedule.forEachRecord([&writer](LightSchedule::SRecord record) {
        writer.writeStartElement(dayTag);
        // A record whose day schedule id matched no day schedule keeps its place in the
        // sequence: it goes out with an empty Name and empty Items, so an import gives it
        // an empty day schedule at the same day number instead of dropping the day.
        const DaySchedule *day = record.day.data();
        writer.writeTextElement(nameTag, day ? day->getCaption() : QString());
        writer.writeTextElement(startTag, QString::number(record.dayIndex));
        writer.writeStartElement(itemsTag);
        if (day) {
            day->forEachPoint([&writer](DaySchedule::SPoint point) {
                writer.writeStartElement(itemTag);
                writer.writeTextElement(offsetTag, QString::number(point.offset));
                writer.writeTextElement(powerTag, QString::number(point.power));
                writer.writeEndElement();
            });
        }
        writer.writeEndElement(); // Items
        writer.writeEndElement(); // Day
    });
    writer.writeEndElement(); // Days
    writer.writeEndElement(); // Schedule
    writer.writeEndDocument();
    if (writer.hasError()) {
        // The writer fails on the device, or on a caption holding a character that XML 1.0
        // cannot carry (a control character): it would leave that character out unseen.
        const auto *file = qobject_cast<const QFileDevice *>(device);
        setError(error,
                 file && file->error() != QFileDevice::NoError
                     ? device->errorString()
                     : QStringLiteral("название содержит символ, недопустимый в XML"));
        return false;
    }
    return true;
}

bool readContent(QIODevice *device, FileContent *content, QString *error)
{
    QXmlStreamReader reader(device);
    FileContent read;
    Level level = Level::Document;
    FileContent::Day day;
    int offset = -1;
    int power = -1;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef name = reader.name();
            switch (level) {
            case Level::Document:
                if (name == scheduleTag)
                    level = Level::Schedule;
                break;
            case Level::Schedule:
                if (name == nameTag)
                    read.captions << reader.readElementText();
                else if (name == daysTag)
                    level = Level::Days;
                break;
            case Level::Days:
                if (name == dayTag) {
                    day = FileContent::Day();
                    level = Level::Day;
                }
                break;
            case Level::Day:
                if (name == nameTag)
                    day.caption = reader.readElementText();
                else if (name == startTag)
                    day.start = numberOf(reader.readElementText());
                else if (name == itemsTag)
                    level = Level::Items;
                break;
            case Level::Items:
                if (name == itemTag) {
                    offset = -1;
                    power = -1;
                    level = Level::Item;
                }
                break;
            case Level::Item:
                if (name == offsetTag)
                    offset = numberOf(reader.readElementText());
                else if (name == powerTag)
                    power = numberOf(reader.readElementText());
                break;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringRef name = reader.name();
            switch (level) {
            case Level::Document:
                break;
            case Level::Schedule:
                if (name == scheduleTag)
                    level = Level::Document;
                break;
            case Level::Days:
                if (name == daysTag)
                    level = Level::Schedule;
                break;
            case Level::Day:
                if (name == dayTag) {
                    // Also a day without a valid day number keeps its day schedule; only its
                    // record is left out when it is applied.
                    read.days.append(day);
                    level = Level::Days;
                }
                break;
            case Level::Items:
                if (name == itemsTag)
                    level = Level::Day;
                break;
            case Level::Item:
                if (name == itemTag) {
                    if (offset >= 0 && power >= 0)
                        day.points.append({offset, power});
                    level = Level::Items;
                }
                break;
            }
        }
    }

    if (reader.hasError()) {
        setError(error,
                 QStringLiteral("Ошибка в строке %1, столбце %2: %3")
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .arg(reader.errorString()));
        return false;
    }
    *content = read;
    return true;
}

bool applyContent(LightSchedule &schedule, const FileContent &content, QString *error)
{
    for (const QString &caption : content.captions)
        schedule.setCaption(caption);
    for (const FileContent::Day &day : content.days) {
        IDBParamContainer *object = createApplicationObject(DaySchedule::staticTypeName());
        auto *made = dynamic_cast<DaySchedule *>(object);
        if (!made || made->getId() < 1) {
            // An object the application could not give an id is registered nowhere.
            if (object && object->getId() < 1)
                delete object;
            setError(error, QStringLiteral("Не удалось создать суточный график"));
            return false;
        }
        made->setCaption(day.caption);
        for (const FileContent::Point &point : day.points) {
            if (made->addPoint(timeOfOffset(point.offset), point.power)
                == DaySchedulePointNotStored) {
                setError(error,
                         QStringLiteral("Не удалось сохранить точку суточного графика «%1»")
                             .arg(day.caption));
                return false;
            }
        }
        if (day.start >= 0
            && schedule.addRecord(day.start, made->getId()) == LightScheduleDayNotStored) {
            setError(error, QStringLiteral("Не удалось сохранить день %1 графика").arg(day.start));
            return false;
        }
    }
    return true;
}

bool exportToFile(const LightSchedule &schedule, const QString &path, QString *error)
{
    // The old file is replaced only by a complete new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error,
                 QStringLiteral("Не удалось открыть файл %1 для записи: %2")
                     .arg(shownPath(path), file.errorString()));
        return false;
    }
    QString why;
    if (!writeSchedule(schedule, &file, &why)) {
        file.cancelWriting();
        setError(error,
                 QStringLiteral("Не удалось записать файл %1: %2").arg(shownPath(path), why));
        return false;
    }
    if (!file.commit()) {
        setError(error,
                 QStringLiteral("Не удалось записать файл %1: %2")
                     .arg(shownPath(path), file.errorString()));
        return false;
    }
    return true;
}

bool importFromFile(LightSchedule &schedule, const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error,
                 QStringLiteral("Не удалось открыть файл %1: %2")
                     .arg(shownPath(path), file.errorString()));
        return false;
    }
    // The whole file is read before anything is applied: a broken file changes nothing.
    FileContent content;
    QString why;
    if (!readContent(&file, &content, &why)) {
        setError(error, QStringLiteral("Файл %1 не импортирован. %2").arg(shownPath(path), why));
        return false;
    }
    file.close();
    if (!applyContent(schedule, content, &why)) {
        setError(error, QStringLiteral("Импорт файла %1 прерван: %2").arg(shownPath(path), why));
        return false;
    }
    return true;
}

} // namespace LightScheduleXml
