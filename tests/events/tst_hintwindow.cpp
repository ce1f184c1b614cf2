/*
 * Exercises the pop-up window for events and messages: its rows, its size and place, the sounds it
 * starts and stops, and acknowledging by a click on a row, by the common button or by closing.
 * Rows are added by queued calls, so tests call settle() before they look. The sound player, the
 * reason dialog and the pointer position are replaced, which lets a test decide the answers and
 * read back what was asked. The window is a single shared instance, so init() empties it and
 * forgets its dragged place before each test.
 */
#include "base/soundplayer.h"
#include "events/eventlevelsetup.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "informers/mailsmtpclient.h"
#include "users/session.h"
#include "users/user.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// Stands in for the player and keeps the order of the files started. Any file given to play()
// counts as playing until stop(), looped or not.
class SoundRecorder : public ISoundPlayer
{
public:
    void play(const QString &fileName, bool loop) override
    {
        started.append(fileName);
        // Turns false at the first call without loop and stays so for the rest of the run, since
        // init() does not set it back.
        allLooped = allLooped && loop;
        file = fileName;
    }
    void stop() override
    {
        ++stops;
        file.clear();
    }
    bool isPlaying() const override { return !file.isEmpty(); }
    QString currentFile() const override { return file; }
    void playPreview(const QString &) override { }
    QStringList started;
    bool allLooped = true;
    int stops = 0;
    // Empty means silence; isPlaying() is derived from it.
    QString file;
};

// Answers the reason dialog without a modal loop and records what it was asked.
class ReasonAnswer : public IReasonDialog
{
public:
    bool askReason(QWidget *, const QString &title, const QString &label,
                   const QString &initialText, QString &reason) override
    {
        titles.append(title);
        labels.append(label);
        initials.append(initialText);
        // Runs while the dialog counts as open, before the answer goes back, so a test can change
        // the world behind the dialog.
        if (whileOpen)
            whileOpen();
        // Filled in even when the answer is a cancel, so a test can show that the caller ignores
        // the text in that case.
        reason = text;
        return confirm;
    }
    // By default the dialog is confirmed with an empty reason; a test that needs another answer
    // sets it before the click.
    bool confirm = true;
    QString text;
    QStringList titles, labels, initials;
    std::function<void()> whileOpen;
};

// A press, moves and a release on the widget as the mouse makes them, at global points.
void dragOn(QWidget *widget, const QPoint &from, const QPoint &to)
{
    const auto send = [widget](QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                               Qt::MouseButtons buttons) {
        // The local position is worked out anew for each event, because the window moves under the
        // pointer during the drag and the same global point then falls on another local one.
        QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Four equal steps: a drag by (-300, -200) passes (-75, -50), (-150, -100) and (-225, -150)
    // before it reaches the end. The last move lands on the target, so the release adds no
    // distance.
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Runs the event loop several times, since handling one queued call may queue another, such as a
// new layout after a new row. It does not wait for time to pass.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

HintWindow *hint()
{
    return HintWindow::instance();
}

// Reads the active palette group alone. updateMessage() changes this group and leaves the inactive
// one with the row's first colour, so the tests need the two apart.
QColor activeColour(QTrayButton *row)
{
    return row->getLabel()->palette().color(QPalette::Active, QPalette::WindowText);
}

QColor inactiveColour(QTrayButton *row)
{
    return row->getLabel()->palette().color(QPalette::Inactive, QPalette::WindowText);
}

} // namespace

class TestHintWindow : public QObject
{
    Q_OBJECT
private:
    // This and the reason dialog are registered by address in initTestCase() and must stay in
    // place until cleanupTestCase() withdraws them.
    SoundRecorder sound;
    ReasonAnswer reason;

    // A raised event with its pop-up row, as the event itself puts it there.
    void raise(VeltoEvent &event)
    {
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        // Lets the row appear before the caller reaches for activeRows().firstKey().
        settle();
    }

private slots:
    void initTestCase()
    {
        setSoundPlayer(&sound);
        setReasonDialog(&reason);
        // The tests act as the anonymous user, whose right to confirm events is granted in init()
        // and taken away by the one test that needs it missing.
        User::switchToAnonymous();
    }

    void cleanupTestCase()
    {
        setSoundPlayer(nullptr);
        setReasonDialog(nullptr);
        HintWindow::setPointerSource(nullptr);
    }

    void init()
    {
        // Restores what clickWithoutTheRightKeepsTheRow() takes away; without the right a click
        // acknowledges nothing.
        AnonimousUser::instance()->setConfirmEventRole(true);
        // Both switches go back on, as some tests turn them off and the setup is shared.
        EventLevelSetup::instance()->errorSoundEnabled.loadFromString("1");
        EventLevelSetup::instance()->warningSoundEnabled.loadFromString("1");
        hint()->removeAllMessages();
        // The dragged place outlasts even the window object, so without this a drag in one test
        // would shift the positions another test expects.
        hint()->resetKeptPlace();
        // The pointer far from the pop-up's corner unless a test puts it elsewhere.
        HintWindow::setPointerSource(
            [] { return QGuiApplication::primaryScreen()->availableGeometry().topLeft(); });
        settle();
        // Cleared after the window has emptied and settled, so that what this sets off does not
        // count for the test.
        sound.started.clear();
        sound.stops = 0;
        // Assigning a fresh value resets the answers and the records but keeps the address that
        // setReasonDialog() was given.
        reason = ReasonAnswer();
    }

    // Equal texts are not merged when there is no sender: two calls give two rows, and each click
    // takes away one.
    void messageWithoutSenderGetsItsOwnRowAndOneClickRemovesIt()
    {
        hint()->addMessage("письмо не отправлено", Qt::black, QPixmap(), 0, nullptr);
        hint()->addMessage("письмо не отправлено", Qt::black, QPixmap(), 0, nullptr);
        QVERIFY(hint()->otherRows().isEmpty()); // queued: nothing before the loop runs
        settle();
        QCOMPARE(hint()->otherRows().size(), 2);
        QVERIFY(hint()->isVisible());
        QTrayButton *row = hint()->otherRows().firstKey();
        // A row of no event has its own address as the map's value, where a row of an event has
        // the event's. This tells the two kinds apart.
        QCOMPARE(hint()->otherRows().value(row), static_cast<void *>(row));
        row->click();
        settle();
        QCOMPARE(hint()->otherRows().size(), 1);
        hint()->otherRows().firstKey()->click();
        settle();
        QVERIFY(hint()->otherRows().isEmpty());
        // The window hides itself with its last row.
        QVERIFY(!hint()->isVisible());
    }

    void secondRaisedMessageOfAnEventReplacesItsRow()
    {
        VeltoEvent owner;
        hint()->addMessage("первое", Qt::blue, QPixmap(), 1, &owner);
        hint()->addMessage("второе", Qt::red, QPixmap(), 1, &owner);
        // The fourth argument chooses the group: 1 goes to activeRows(), 0 to otherRows(). The
        // second active message took the place of the first, but this one stands beside it, which
        // leaves one row in each group.
        hint()->addMessage("возврат", Qt::black, QPixmap(), 0, &owner);
        settle();
        QCOMPARE(hint()->activeRows().size(), 1);
        QCOMPARE(hint()->otherRows().size(), 1);
        QTrayButton *row = hint()->activeRows().firstKey();
        QCOMPARE(row->getLabel()->text(), QString("второе"));
        QCOMPARE(activeColour(row), QColor(Qt::red));
        // And the text is painted in it.
        const QImage painted = row->getLabel()->grab().toImage();
        // The palette alone does not prove what is drawn, so the label is painted and searched for
        // one clearly red pixel. The limits leave room for blended letter edges.
        bool redSeen = false;
        for (int y = 0; y < painted.height() && !redSeen; ++y)
            for (int x = 0; x < painted.width() && !redSeen; ++x) {
                const QColor c = painted.pixelColor(x, y);
                redSeen = c.red() > 180 && c.green() < 90 && c.blue() < 90;
            }
        QVERIFY(redSeen);
        // Takes the event's rows out of both groups.
        hint()->removeEventMessages(&owner);
        settle();
        QVERIFY(hint()->activeRows().isEmpty());
        QVERIFY(hint()->otherRows().isEmpty());
    }

    void updateColourChangesTheActiveGroupOnly()
    {
        VeltoEvent owner;
        hint()->addMessage("текст", Qt::red, QPixmap(), 1, &owner);
        settle();
        hint()->updateMessage(&owner, "серый", Qt::gray, 1);
        settle();
        QTrayButton *row = hint()->activeRows().firstKey();
        QCOMPARE(row->getLabel()->text(), QString("серый"));
        QCOMPARE(activeColour(row), QColor(Qt::gray));
        // Still the colour the row was made with, since the update reached only the active group.
        QCOMPARE(inactiveColour(row), QColor(Qt::red));
        hint()->removeActiveMessages(&owner);
        settle();
    }

    void windowTakesAFifthOfTheWidthAndListStopsAtSeventyPercent()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(hint()->width(), area.width() / 5);
        // Sixty rows are meant to be more than the list can show at once, so that its height comes
        // from the limit and not from the rows.
        for (int i = 0; i < 60; ++i)
            hint()->addMessage(QString("сообщение %1").arg(i), Qt::black, QPixmap(), 0, nullptr);
        settle();
        auto *scroll = hint()->findChild<QScrollArea *>("scrollArea");
        QVERIFY(scroll);
        // The fraction is cut off, not rounded: an available height of 1055 gives 738.5 and so
        // 738.
        QCOMPARE(scroll->height(), int(0.7 * area.height()));
        hint()->removeAllMessages();
        settle();
        QVERIFY(!hint()->isVisible());
    }

    // However many rows, the window lies inside the available area of the primary screen, in
    // its bottom-right corner; past its limit the list scrolls.
    void windowStaysInsideTheScreen_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("1 row") << 1;
        QTest::newRow("5 rows") << 5;
        QTest::newRow("40 rows") << 40;
    }

    void windowStaysInsideTheScreen()
    {
        QFETCH(int, rows);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The place is checked after every single row, which also catches a window that leaves the
        // screen only at some height on the way. Rows 0, 3, 6 and so on carry the long text and
        // wrap to several lines.
        for (int i = 0; i < rows; ++i) {
            // Rows of one and of several lines.
            hint()->addMessage(QString("Канал %1 - Максимальный порог на устройстве(25 > 30)%2")
                                   .arg(i)
                                   .arg(i % 3 ? QString() : QString(" подробно").repeated(8)),
                               Qt::red, QPixmap(), 0, nullptr);
            settle();
            QVERIFY2(area.contains(hint()->frameGeometry()),
                     qPrintable(QString("%1 rows: %2,%3 %4x%5")
                                    .arg(i + 1)
                                    .arg(hint()->frameGeometry().x())
                                    .arg(hint()->frameGeometry().y())
                                    .arg(hint()->frameGeometry().width())
                                    .arg(hint()->frameGeometry().height())));
        }
        QVERIFY(hint()->isVisible());
        // Every row is high enough for its wrapped text.
        for (QTrayButton *row : hint()->otherRows().keys()) {
            QLabel *label = row->getLabel();
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                     qPrintable(label->text()));
        }
        // In the corner: right and bottom edges one pixel off the area's last column and row.
        QCOMPARE(hint()->frameGeometry().right(), area.right() - 1);
        QCOMPARE(hint()->frameGeometry().bottom(), area.bottom() - 1);
        // A picture to look at, when asked for.
        const QString pictures = qEnvironmentVariable("VELTONIMAR_SCREENSHOTS");
        if (!pictures.isEmpty())
            hint()->grab().save(QString("%1/hintwindow-%2-rows.png").arg(pictures).arg(rows));
        auto *scroll = hint()->findChild<QScrollArea *>("scrollArea");
        // Scrolling is demanded for 40 rows only; whether fewer rows overflow is left open.
        if (rows == 40)
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // A row going takes the window down again, still in the corner.
        const int before = hint()->height();
        hint()->otherRows().firstKey()->click();
        settle();
        // With a single row the click empties the window, so there is no place left to check.
        if (rows > 1) {
            // Equal height is allowed, because a list at its limit may still be full after losing
            // one row.
            QVERIFY(hint()->height() <= before);
            QVERIFY(area.contains(hint()->frameGeometry()));
            QCOMPARE(hint()->frameGeometry().bottom(), area.bottom() - 1);
        }
        hint()->removeAllMessages();
        settle();
    }

    // W warning request, E alarm request, S stop button.
    void soundsFollowTheirStates_data()
    {
        // The state is 0 for silence, 1 for a warning and 2 for an alarm. An alarm replaces a
        // warning but not the reverse, and a repeated request does not start the file again, so
        // "EW" plays e.wav alone and ends in state 2.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("warning") << "W" << 1 << QStringList {"w.wav"};
        QTest::newRow("alarm replaces warning") << "WE" << 2 << QStringList {"w.wav", "e.wav"};
        QTest::newRow("warning does not interrupt alarm") << "EW" << 2 << QStringList {"e.wav"};
        QTest::newRow("second alarm does nothing") << "EE" << 2 << QStringList {"e.wav"};
        QTest::newRow("second warning does nothing") << "WW" << 1 << QStringList {"w.wav"};
        QTest::newRow("after stop a warning starts again")
            << "ESW" << 1 << QStringList {"e.wav", "w.wav"};
        QTest::newRow("stop") << "WS" << 0 << QStringList {"w.wav"};
    }

    void soundsFollowTheirStates()
    {
        QFETCH(QString, steps);
        QFETCH(int, state);
        QFETCH(QStringList, played);
        for (const QChar step : steps) {
            if (step == 'W')
                hint()->playWarningSound("w.wav");
            else if (step == 'E')
                hint()->playErrorSound("e.wav");
            else
                hint()->stopSoundButton()->click();
            // Settling after each letter lets the next request meet the state that the last one
            // left.
            settle();
        }
        QCOMPARE(hint()->getSoundState(), state);
        QCOMPARE(sound.started, played);
        QVERIFY(sound.allLooped);
        // State, player and button must agree: the stop button can be pressed exactly while
        // something plays.
        QCOMPARE(sound.isPlaying(), state != 0);
        QCOMPARE(hint()->stopSoundButton()->isEnabled(), state != 0);
        // Leaves the window silent, so that the next data row starts from state 0.
        hint()->stopSoundButton()->click();
    }

    void alarmSwitchedOffIgnoresAlarmRequests()
    {
        EventLevelSetup::instance()->errorSoundEnabled.loadFromString("0");
        hint()->playErrorSound("e.wav");
        settle();
        QCOMPARE(hint()->getSoundState(), 0);
        QVERIFY(sound.started.isEmpty());
        // Switching the alarm sound off must not silence warnings, which still start and lead to
        // state 1.
        hint()->playWarningSound("w.wav");
        settle();
        QCOMPARE(hint()->getSoundState(), 1);
        QCOMPARE(hint()->stopSoundButton()->property("soundIcon").toString(),
                 QString(":/img/audio_warn_lock.gif"));
        hint()->stopSoundButton()->click();
    }

    void soundIconFollowsTheSwitches_data()
    {
        // The icon depends on the two switches together, so all four combinations are listed.
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("icon");
        QTest::newRow("both") << true << true << ":/img/Sound.gif";
        QTest::newRow("alarm only") << true << false << ":/img/audio_err_lock.gif";
        QTest::newRow("warning only") << false << true << ":/img/audio_warn_lock.gif";
        QTest::newRow("neither") << false << false << ":/img/audio_lock.gif";
    }

    void soundIconFollowsTheSwitches()
    {
        QFETCH(bool, error);
        QFETCH(bool, warning);
        QFETCH(QString, icon);
        EventLevelSetup::instance()->errorSoundEnabled.loadFromString(error ? "1" : "0");
        EventLevelSetup::instance()->warningSoundEnabled.loadFromString(warning ? "1" : "0");
        hint()->updateSoundIcon();
        QCOMPARE(hint()->stopSoundButton()->property("soundIcon").toString(), icon);
        // The property is only text; a picture that is not null shows that the path leads to a
        // resource that can be loaded.
        QVERIFY(!hint()->stopSoundButton()->icon().pixmap(64, 64).isNull());
    }

    void lastRowGoneStopsTheSound()
    {
        VeltoEvent event(VeltoEvent::TypeError, "авария", true, QString(), false);
        raise(event);
        QVERIFY(sound.isPlaying());
        hint()->removeEventMessages(&event);
        // Checked without settle(): the sound, the state and the window have to follow within the
        // same call that removes the last row.
        QVERIFY(!sound.isPlaying());
        QCOMPARE(hint()->getSoundState(), 0);
        QVERIFY(!hint()->isVisible());
        // Brings the event to the acknowledged state before the local object goes out of scope.
        event.acknowledge(nullptr, true);
    }

    void clickWithoutTheRightKeepsTheRow()
    {
        VeltoEvent event(VeltoEvent::TypeInfo, "инфо", true, QString(), false);
        raise(event);
        // Taken away after the event was raised, so the row exists and only the click is refused.
        AnonimousUser::instance()->setConfirmEventRole(false);
        hint()->activeRows().firstKey()->click();
        settle();
        QCOMPARE(hint()->activeRows().size(), 1);
        QCOMPARE(event.getState(), 1);
        // Acknowledge-all then only stops the sound and hides.
        hint()->ackAllButton()->click();
        settle();
        QCOMPARE(hint()->activeRows().size(), 1);
        // The window is hidden although its row remains and the event is still active.
        QVERIFY(!hint()->isVisible());
        QCOMPARE(event.getState(), 1);
        event.acknowledge(nullptr, true);
    }

    void clickOnAnAlarmAsksForTheReason_data()
    {
        // State 1 is a raised event and 3 an acknowledged one. A given reason acknowledges and
        // removes the row; an empty one acknowledges nothing and only hides the window; a cancel
        // ignores even the text "x" and leaves the window open.
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("rowStays");
        QTest::addColumn<bool>("visible");
        QTest::newRow("reason given") << true << "ремонт" << 3 << false << false;
        QTest::newRow("empty reason hides") << true << "" << 1 << true << false;
        QTest::newRow("cancel changes nothing") << false << "x" << 1 << true << true;
    }

    void clickOnAnAlarmAsksForTheReason()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, text);
        QFETCH(int, state);
        QFETCH(bool, rowStays);
        QFETCH(bool, visible);
        VeltoEvent event(VeltoEvent::TypeError, "авария", true, QString(), false);
        raise(event);
        // An earlier comment, which the dialog must offer as its initial text.
        event.setAckComment("прежний");
        reason.confirm = confirm;
        reason.text = text;
        QSignalSpy commentSpy(&logProcessor, &LogProcessor::sigAddComment);
        hint()->activeRows().firstKey()->click();
        settle();
        QCOMPARE(reason.titles, QStringList {"Подтверждение события"});
        QCOMPARE(reason.labels, QStringList {"Описание причины события"});
        QCOMPARE(reason.initials, QStringList {"прежний"});
        QCOMPARE(event.getState(), state);
        QCOMPARE(hint()->activeRows().size(), rowStays ? 1 : 0);
        QCOMPARE(hint()->isVisible(), visible);
        // The earlier comment must not stay behind once the event is acknowledged with a new
        // reason.
        if (state == 3)
            QVERIFY(event.getAckComment().isEmpty());
        // Two of the data rows leave the event raised and its row in place, so both are cleared
        // before the local event is destroyed.
        event.acknowledge(nullptr, true);
        hint()->removeEventMessages(&event);
        settle();
    }

    void defaultLookAlarmIsAcknowledgedWithoutReason()
    {
        // Declared before the event that points to it, so that it is destroyed after it.
        VeltoEvent level(VeltoEvent::TypeError, "level", true, QString(), false);
        VeltoEvent event(VeltoEvent::TypeDefault, "авария", true, QString(), false);
        event.setDefaultEvent(&level);
        raise(event);
        hint()->activeRows().firstKey()->click();
        settle();
        // The event looks like an alarm through its level, but its own type is the default one.
        // What it is itself decides about the reason, not the level it follows.
        QVERIFY(reason.titles.isEmpty());
        QCOMPARE(event.getState(), 3);
        QVERIFY(hint()->activeRows().isEmpty());
    }

    void returnRowAsksTheSameReason()
    {
        VeltoEvent event(VeltoEvent::TypeWarning, "предупреждение", true, "норма", true);
        raise(event);
        // The event was built with a return message, so going inactive puts a row among
        // otherRows() and leads to state 2, where it still waits to be acknowledged.
        event.setActive(false, QJsonObject(), 0);
        settle();
        QCOMPARE(event.getState(), 2);
        QCOMPARE(hint()->otherRows().size(), 1);
        reason.text = "проверено";
        QSignalSpy commentSpy(&logProcessor, &LogProcessor::sigAddComment);
        hint()->otherRows().firstKey()->click();
        settle();
        QCOMPARE(reason.titles, QStringList {"Подтверждение события"});
        // From state 2 the acknowledgement leads to 0, not to 3, because the cause has already
        // gone.
        QCOMPARE(event.getState(), 0);
        QVERIFY(hint()->otherRows().isEmpty());
        hint()->removeEventMessages(&event);
        settle();
    }

    void rowRemovedWhileTheDialogIsOpenIsLeftAlone()
    {
        VeltoEvent event(VeltoEvent::TypeError, "авария", true, QString(), false);
        raise(event);
        reason.text = "причина";
        // Meanwhile another workstation acknowledged the event and its rows went.
        reason.whileOpen = [&event] {
            event.acknowledge(nullptr, true);
            HintWindow::instance()->removeEventMessages(&event);
        };
        QSignalSpy clickSpy(hint(), &HintWindow::sigEventClickButton);
        hint()->activeRows().firstKey()->click();
        settle();
        // After the dialog closes, the row it was opened for no longer exists. The confirmed
        // answer must then be dropped: no click is reported and the reason is not written to the
        // event.
        QCOMPARE(clickSpy.count(), 0);
        QVERIFY(hint()->activeRows().isEmpty());
        QVERIFY(event.getAckComment().isEmpty());
        // This state comes from the acknowledgement made while the dialog was open.
        QCOMPARE(event.getState(), 3);
    }

    void ackAllWithoutReasonAcknowledgesEveryActiveRow()
    {
        // Neither event demands a reason, one being information and the other following its level
        // by default, so the button has to work without a question.
        VeltoEvent info(VeltoEvent::TypeInfo, "инфо", true, QString(), false);
        VeltoEvent level(VeltoEvent::TypeError, "level", true, QString(), false);
        VeltoEvent byDefault(VeltoEvent::TypeDefault, "по уровню", true, QString(), false);
        byDefault.setDefaultEvent(&level);
        raise(info);
        raise(byDefault);
        // Not counted among activeRows(), yet it has to disappear with the rest.
        hint()->addMessage("чужое", Qt::black, QPixmap(), 0, nullptr);
        settle();
        QCOMPARE(hint()->activeRows().size(), 2);
        hint()->ackAllButton()->click();
        settle();
        QVERIFY(reason.titles.isEmpty());
        QCOMPARE(info.getState(), 3);
        QCOMPARE(byDefault.getState(), 3);
        QVERIFY(hint()->activeRows().isEmpty());
        QVERIFY(hint()->otherRows().isEmpty());
        QVERIFY(!hint()->isVisible());
        QVERIFY(!sound.isPlaying());
    }

    void ackAllAsksOnceAndWritesTheReasonWhereDemanded()
    {
        VeltoEvent alarm(VeltoEvent::TypeError, "авария", true, QString(), false);
        VeltoEvent warning(VeltoEvent::TypeWarning, "предупреждение", true, QString(), false);
        VeltoEvent info(VeltoEvent::TypeInfo, "инфо", true, QString(), false);
        raise(alarm);
        raise(warning);
        raise(info);
        // Record ids as the journal hands them back.
        logProcessor.logAddedToLog(&alarm, 11);
        logProcessor.logAddedToLog(&warning, 12);
        logProcessor.logAddedToLog(&info, 13);
        reason.text = "обход";
        QSignalSpy commentSpy(&logProcessor, &LogProcessor::sigAddComment);
        hint()->ackAllButton()->click();
        settle();
        QCOMPARE(reason.titles, QStringList {"Групповое подтверждение событий"});
        QCOMPARE(reason.labels, QStringList {"Описание причины событий"});
        QCOMPARE(reason.initials, QStringList {QString()});
        // Two comments for three events: alarm and warning demand the reason, while the
        // information is acknowledged without one.
        QCOMPARE(commentSpy.count(), 2);
        for (const QList<QVariant> &call : qAsConst(commentSpy))
            QCOMPARE(call.at(1).toString(), QString("обход"));
        QCOMPARE(alarm.getState(), 3);
        QCOMPARE(warning.getState(), 3);
        QCOMPARE(info.getState(), 3);
        QVERIFY(hint()->activeRows().isEmpty());
    }

    void cancelledAckAllKeepsRowsButTheSoundStaysOff()
    {
        VeltoEvent alarm(VeltoEvent::TypeError, "авария", true, QString(), false);
        raise(alarm);
        QVERIFY(sound.isPlaying());
        reason.confirm = false;
        hint()->ackAllButton()->click();
        settle();
        // A cancel keeps the events and their rows but does not bring the sound back.
        QVERIFY(!sound.isPlaying());
        QCOMPARE(hint()->activeRows().size(), 1);
        QVERIFY(hint()->isVisible());
        QCOMPARE(alarm.getState(), 1);
        alarm.acknowledge(nullptr, true);
        hint()->removeEventMessages(&alarm);
        settle();
    }

    // A standing notice (the mail client's failure line, which every failed mail repeats)
    // stands once while it is shown; another text gets its own row, and once clicked away
    // the notice comes back with the next failure.
    void standingNoticeStandsOnceWhileShown()
    {
        const int before = hint()->otherRows().size();
        for (int i = 0; i < 3; ++i)
            hint()->addStandingNotice("Ошибка отправки письма", Qt::black);
        settle();
        // Three equal notices in a row gave one row, unlike addMessage(), which makes a row for
        // each call.
        QCOMPARE(hint()->otherRows().size(), before + 1);
        hint()->addStandingNotice("Другое сообщение", Qt::black);
        settle();
        QCOMPARE(hint()->otherRows().size(), before + 2);
        // The keys are ordered by button address, so this may remove either notice. Both are
        // therefore added again below, and the result is two rows whichever one went.
        hint()->otherRows().firstKey()->click();
        settle();
        QCOMPARE(hint()->otherRows().size(), before + 1);
        hint()->addStandingNotice("Ошибка отправки письма", Qt::black);
        hint()->addStandingNotice("Другое сообщение", Qt::black);
        settle();
        QCOMPARE(hint()->otherRows().size(), before + 2);
        // Also removes notices, although there is no event behind them to acknowledge.
        hint()->ackAllButton()->click();
        settle();
        QCOMPARE(hint()->otherRows().size(), 0);
    }

    // Every kind of row the program puts into the pop-up, through acknowledge-all and through
    // a click on that row: the events behind the rows are acknowledged, the rows of messages
    // of no event (the mail client's failure line among them) only go, and nothing is ever
    // taken for an event that is not one.
    void everyKindOfRowGoesSafely_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("eventState");
        for (bool all : {true, false}) {
            const char *how = all ? "acknowledge all" : "click";
            // The last column is the state of the raised event after a click. A raise row ends
            // acknowledged and a return row ends off; a click on a message of no event must leave
            // the event beside it active.
            QTest::addRow("raise, %s", how) << "raise" << all << int(VeltoEvent::StateAcked);
            QTest::addRow("return, %s", how) << "return" << all << int(VeltoEvent::StateOff);
            QTest::addRow("mail failure, %s", how) << "mail" << all << int(VeltoEvent::StateActive);
            QTest::addRow("other message, %s", how)
                << "other" << all << int(VeltoEvent::StateActive);
            QTest::addRow("other message as active, %s", how)
                << "otherActive" << all << int(VeltoEvent::StateActive);
        }
    }

    void everyKindOfRowGoesSafely()
    {
        QFETCH(QString, row);
        QFETCH(bool, all);
        QFETCH(int, eventState);
        VeltoEvent event(VeltoEvent::TypeInfo, "событие", true, "возврат", true);
        if (row == "return") {
            raise(event);
            event.setActive(false, QJsonObject {{"v", 0}}, 0);
        } else if (row == "raise") {
            raise(event);
        } else {
            // The acknowledge-all case keeps a raised event beside the row; the click case
            // leaves it alone.
            raise(event);
            if (row == "mail") {
                // The mail client refuses a mail whose sender cannot go into a mail and says
                // so in the pop-up.
                bool refused = false;
                // A control character as sender is refused before anything is sent. The callback
                // runs within the call, which is why the result can be checked on the next line
                // and the local flag captured by reference.
                MailSmtpClient::instance()->sendMessage(
                    QStringLiteral("\x01"), [](MailAccount *) { return true; },
                    QStringList {QStringLiteral("a@b.c")}, QStringLiteral("тема"),
                    QStringLiteral("текст"), QStringList(),
                    [&](bool ok, const QString &) { refused = !ok; });
                QVERIFY(refused);
            } else {
                // The otherActive case asks for the active group without a sender; the row must
                // still land among otherRows().
                hint()->addMessage("сообщение", Qt::black, QPixmap(), row == "otherActive" ? 1 : 0,
                                   nullptr);
            }
        }
        settle();
        QTrayButton *target = nullptr;
        for (auto it = hint()->otherRows().cbegin(); it != hint()->otherRows().cend(); ++it) {
            // The row of a return message is found by the event's address, a row of no event by
            // being its own value.
            if (row == "return" ? it.value() == &event : it.value() == it.key())
                target = it.key();
        }
        if (row == "raise")
            target = hint()->activeRows().key(&event);
        QVERIFY(target);
        if (row == "mail") {
            // It names the folder the mail log really goes to.
            const QString text = target->getLabel()->text();
            QVERIFY2(text.startsWith("Ошибка отправки письма. Проверьте папку ")
                         && text.endsWith("mail"),
                     qPrintable(text));
        }
        if (row != "raise" && row != "return") {
            // A message of no event is never among the rows acknowledge-all acts on.
            QCOMPARE(hint()->activeRows().size(), 1);
            QVERIFY(!target->getSender());
        }
        if (all) {
            hint()->ackAllButton()->click();
            settle();
            QVERIFY(hint()->activeRows().isEmpty());
            QVERIFY(hint()->otherRows().isEmpty());
            QVERIFY(!hint()->isVisible());
            // The table gives these rows the state after a click, but acknowledge-all takes the
            // raised event along, so the expectation changes.
            if (row != "raise" && row != "return")
                eventState = int(VeltoEvent::StateAcked);
        } else {
            target->click();
            settle();
            // The button may be deleted by now, so target is used only as an address to look up
            // and is not followed.
            QVERIFY(!hint()->otherRows().contains(target));
            QVERIFY(!hint()->activeRows().contains(target));
        }
        QCOMPARE(event.getState(), eventState);
        event.acknowledge(nullptr, true);
        hint()->removeAllMessages();
        settle();
    }

    void buttonsAndRowsSayWhatTheyDo()
    {
        QCOMPARE(hint()->ackAllButton()->toolTip(), QStringLiteral("Подтвердить все"));
        QCOMPARE(hint()->stopSoundButton()->toolTip(), QStringLiteral("Выключить звук"));
        VeltoEvent info(VeltoEvent::TypeInfo, "инфо", true, QString(), false);
        raise(info);
        hint()->addMessage("письмо не отправлено", Qt::black, QPixmap(), 0, nullptr);
        settle();
        // The tooltip has to match what the click does: rows of active events are acknowledged,
        // rows of other messages are only removed.
        QVERIFY(hint()->activeRows().firstKey()->toolTip().startsWith(
            QStringLiteral("Щелчок подтверждает событие")));
        QVERIFY(hint()->otherRows().firstKey()->toolTip().startsWith(
            QStringLiteral("Щелчок убирает сообщение")));
        QVERIFY(hint()->toolTip().contains(QStringLiteral("перетащить")));
        hint()->removeAllMessages();
        settle();
    }

    // Dragged by a row, the window moves with the pointer, acknowledges nothing, keeps its
    // place for the next rows and the next start, and never leaves the screen.
    void draggedWindowKeepsItsPlaceInsideTheScreen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        VeltoEvent alarm(VeltoEvent::TypeInfo, "авария", true, QString(), false);
        raise(alarm);
        QVERIFY(hint()->isVisible());
        QTrayButton *row = hint()->activeRows().firstKey();
        const QRect before = hint()->frameGeometry();
        const QPoint from = row->mapToGlobal(row->rect().center());
        // The drag starts on a row, so a release that also counted as a click would acknowledge
        // the event; the checks below rule this out.
        dragOn(row, from, from - QPoint(300, 200));
        settle();
        QCOMPARE(hint()->frameGeometry().topLeft(), before.topLeft() - QPoint(300, 200));
        QCOMPARE(hint()->activeRows().size(), 1);
        QCOMPARE(alarm.getState(), VeltoEvent::StateActive);
        // The offset is counted from the resting corner towards the top left, so a move by (-300,
        // -200) is kept as (300, 200).
        QCOMPARE(hint()->keptCornerOffset(), QPoint(300, 200));
        // A new row keeps the bottom-right corner where it was dragged to.
        hint()->addMessage("ещё одно", Qt::black, QPixmap(), 0, nullptr);
        settle();
        // A new row makes the window grow upwards, while its bottom-right corner stays put.
        QCOMPARE(hint()->frameGeometry().bottomRight(), before.bottomRight() - QPoint(300, 200));
        // A window made anew (the next start) comes up at the kept place.
        {
            // A second window beside the shared one finds the offset without being told, so the
            // place has to be kept outside the window object.
            HintWindow next;
            next.addMessage("после перезапуска", Qt::black, QPixmap(), 0, nullptr);
            settle();
            QCOMPARE(next.keptCornerOffset(), QPoint(300, 200));
            // Resting place less the offset: with a last column of 1919 the right edge is at 1918
            // - 300 = 1618.
            QCOMPARE(next.frameGeometry().right(), area.right() - 1 - 300);
            QCOMPARE(next.frameGeometry().bottom(), area.bottom() - 1 - 200);
        }
        // Dragged far beyond the screen, it stops at its edge.
        QTrayButton *again = hint()->activeRows().firstKey();
        const QPoint at = again->mapToGlobal(again->rect().center());
        dragOn(again, at, at - QPoint(5000, 5000));
        settle();
        QVERIFY(area.contains(hint()->frameGeometry()));
        QCOMPARE(hint()->frameGeometry().topLeft(), area.topLeft());
        // Dragging by the button must move the window as well, without pressing it: the active row
        // still has to be there afterwards. Pulled past the bottom right, the window stops at its
        // resting place, which is an offset of zero.
        dragOn(hint()->ackAllButton(), hint()->ackAllButton()->mapToGlobal(QPoint(5, 5)),
               hint()->ackAllButton()->mapToGlobal(QPoint(5, 5)) + QPoint(9000, 9000));
        settle();
        QVERIFY(area.contains(hint()->frameGeometry()));
        QCOMPARE(hint()->keptCornerOffset(), QPoint(0, 0));
        QCOMPARE(hint()->activeRows().size(), 1);
        hint()->removeAllMessages();
        settle();
    }

    // A message that arrives while the pointer rests on a control where the window would
    // stand puts the window beside that control; once the pointer is on the window, a new row
    // leaves it where it is.
    void windowOpensClearOfTheControlUnderThePointer()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QPushButton beneath(QStringLiteral("Сохранить"));
        beneath.setWindowFlags(Qt::FramelessWindowHint);
        // Lies in the bottom-right corner, where the pop-up would otherwise open.
        beneath.setGeometry(area.right() - 150, area.bottom() - 40, 120, 30);
        beneath.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beneath));
        const QPoint pointer = beneath.mapToGlobal(beneath.rect().center());
        // The point is captured by copy, as this function is called long after the line that sets
        // it.
        HintWindow::setPointerSource([pointer] { return pointer; });
        hint()->addMessage("сообщение", Qt::black, QPixmap(), 0, nullptr);
        settle();
        QVERIFY(hint()->isVisible());
        // The button's rectangle in screen coordinates, as frameGeometry() of the pop-up is given
        // in those too.
        const QRect control(beneath.mapToGlobal(QPoint(0, 0)), beneath.size());
        QVERIFY2(!hint()->frameGeometry().intersects(control),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(hint()->frameGeometry().x())
                                .arg(hint()->frameGeometry().y())
                                .arg(hint()->frameGeometry().width())
                                .arg(hint()->frameGeometry().height())));
        QVERIFY(area.contains(hint()->frameGeometry()));
        // The operator goes to the window: it stays under the pointer.
        const QPoint onWindow = hint()->frameGeometry().center();
        HintWindow::setPointerSource([onWindow] { return onWindow; });
        const QRect shown = hint()->frameGeometry();
        hint()->addMessage("второе", Qt::black, QPixmap(), 0, nullptr);
        settle();
        QVERIFY(hint()->frameGeometry().contains(onWindow));
        // The window may grow for the second row, but it must not jump aside from the pointer that
        // now rests on it.
        QCOMPARE(hint()->frameGeometry().right(), shown.right());
        hint()->removeAllMessages();
        settle();
    }

    void closingTheWindowAcknowledgesAll()
    {
        VeltoEvent info(VeltoEvent::TypeInfo, "инфо", true, QString(), false);
        raise(info);
        QVERIFY(hint()->isVisible());
        // Closing counts as acknowledging everything. An information event is used because it
        // needs no reason, so no dialog comes in between.
        hint()->close();
        settle();
        QCOMPARE(info.getState(), 3);
        QVERIFY(hint()->activeRows().isEmpty());
        QVERIFY(!hint()->isVisible());
    }
};

// As the test class is defined in this source file, its moc output has to be included after it.
QTEST_MAIN(TestHintWindow)
#include "tst_hintwindow.moc"
