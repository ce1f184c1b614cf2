// The main window's watch on the database: the periodic check, the loss and return events,
// and the line under the tabs that tells since when the database is away.

#include "mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include "base/clock.h"
#include "db/dbconnector.h"
#include "db/objectstore.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/dbparamcontainerlisttype.h"

#include <QBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QToolTip>

void MainWindow::setDatabaseEvents(VeltoEvent *lost, VeltoEvent *restored)
{
    dbLostEvent = lost;
    dbRestoreEvent = restored;
}

void MainWindow::showDatabaseState()
{
    if (!dbStateLabel) {
        QWidget *column = ui->versionLabel->parentWidget();
        auto *box = column ? qobject_cast<QBoxLayout *>(column->layout()) : nullptr;
        if (!box)
            return;
        dbStateLabel = new QLabel(column);
        dbStateLabel->setObjectName(QStringLiteral("dbStateLabel"));
        dbStateLabel->setWordWrap(true);
        dbStateLabel->setStyleSheet(
            QStringLiteral("QLabel { color : rgb(200,0,0); font-weight: bold; }"));
        box->insertWidget(box->indexOf(ui->versionLabel), dbStateLabel);
    }
    if (!dbLostSince.isValid()) {
        dbStateLabel->hide();
        return;
    }
    dbStateLabel->setText(QStringLiteral("База данных отключилась: %1")
                              .arg(dbLostSince.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
    dbStateLabel->show();
}

void MainWindow::checkDatabase()
{
    if (DBConnector::instance()->checkConnection()) {
        if (dbLostSince.isValid()) {
            dbLostSince = QDateTime();
            showDatabaseState();
        }
        // Parameter values changed while the server was away go in now.
        flushPendingOptionValues();
        // What the journal kept while the server was away goes in now, in its order: the
        // outage's own record first, then its return below.
        logProcessor.writePending();
        if (dbLostEvent)
            dbLostEvent->setActive(false, QJsonObject());
        if (dbRestoreEvent)
            dbRestoreEvent->setActive(true, QJsonObject());
        return;
    }
    if (!dbLostSince.isValid()) {
        dbLostSince = clockNow();
        showDatabaseState();
    }
    if (dbLostEvent)
        dbLostEvent->setActive(true, QJsonObject());
    QToolTip::showText(pointerPosition(),
                       QStringLiteral("Сбой при подключении к Базе Данных\nОбратитесь к "
                                      "системному администратору!"));
    if (dbRestoreEvent)
        dbRestoreEvent->setActive(false, QJsonObject());
}
