#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// The configuration report "appReport.txt": the program, its status, the database, every
// user with every right, the graphs, the schemes and the devices with their sensors. The
// texts come from the application, which sits above this folder and installs them; the report
// is composed in memory and written in one pass.
class ConfigurationReport
{
public:
    struct Texts
    {
        std::function<QString()> version;
        std::function<QString()> status;
        std::function<QString()> database;
        std::function<QString()> userRights;
        std::function<QString()> graphs;
        std::function<QString()> schemes;
        // One information text per device, in display order.
        std::function<QStringList()> devices;
    };
    static void setTexts(Texts texts);
    static bool hasTexts();

    // The report as it is written: every text cut at its line breaks, each piece a line.
    static QString compose(const QDateTime &created);
    // Replaces the file's content with the text; false with the reason in *error.
    static bool write(const QString &path, const QString &text, QString *error);
};
