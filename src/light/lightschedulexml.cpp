#include "light/lightschedulexml.h"

namespace LightScheduleXml {

bool exportToFile(const LightSchedule &, const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("Экспорт графика освещения не поддерживается");
    return false;
}

bool importFromFile(LightSchedule &, const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("Импорт графика освещения не поддерживается");
    return false;
}

} // namespace LightScheduleXml
