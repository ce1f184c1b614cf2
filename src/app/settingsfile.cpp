/*
 * Creates the store at the first call, so the application names must be set before it.
 */
#include "app/settingsfile.h"

#include <QCoreApplication>
#include <QSettings>

QSettings *settingsStore()
{
    static QSettings store(QSettings::IniFormat, QSettings::UserScope,
                           QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
    return &store;
}
