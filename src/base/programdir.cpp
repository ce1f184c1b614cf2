#include "base/programdir.h"

#include <QCoreApplication>

QString &programDirPath()
{
    static QString path;
    return path;
}

QString pathOrProgramDir(QString &path)
{
    if (path.isEmpty())
        path = QCoreApplication::applicationDirPath();
    return path;
}
