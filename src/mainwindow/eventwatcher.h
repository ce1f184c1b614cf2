#pragma once

#include <QObject>

#include <functional>

class QEvent;

// Passes the events of the widgets it is installed on to a function, which sees them before
// the widgets do; it never takes an event away from them.
class EventWatcher : public QObject
{
public:
    explicit EventWatcher(std::function<void(QEvent *)> seen, QObject *parent = nullptr)
        : QObject(parent), seen(std::move(seen))
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen(event);
        return false;
    }

private:
    std::function<void(QEvent *)> seen;
};
