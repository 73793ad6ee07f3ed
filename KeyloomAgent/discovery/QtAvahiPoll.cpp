/*
 * Implements Avahi's poll table with Qt objects. Avahi calls the table's functions to create,
 * change and free watches and timeouts, and Qt's signals lead back through dispatchWatch and
 * dispatchTimeout to Avahi's callbacks. An object freed outside its callback goes at once; one
 * freed inside it is only marked, and the dispatch function deletes it afterwards. Nothing is
 * locked, so all of this has to stay on the thread whose event loop drives the notifiers and
 * timers.
 */
#include "KeyloomAgent/discovery/QtAvahiPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <limits>

// Avahi declares these opaque; the poll implementation defines them.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    // Set only while the callback runs, which is when watchGetEvents has something to report.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    // Avahi may free a watch from inside its own callback: the free then waits until the callback returns.
    bool dispatching = false;
    bool freed = false;
};

struct AvahiTimeout {
    QTimer *timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    bool dispatching = false;
    bool freed = false;
};

namespace keyloom {

namespace {

void dispatchWatch(AvahiWatch *watch, AvahiWatchEvent event)
{
    if (watch->freed || !(watch->wanted & event))
        return;
    watch->happened = event;
    watch->dispatching = true;
    watch->callback(watch, watch->fd, event, watch->userdata);
    watch->dispatching = false;
    watch->happened = AvahiWatchEvent(0);
    // watchFree left the memory in place during the callback, so the flag can still be read and
    // the deletion falls to this function.
    if (watch->freed) {
        // Still inside a notifier's signal: the notifiers go from the event loop.
        watch->readNotifier->deleteLater();
        watch->writeNotifier->deleteLater();
        delete watch;
    }
}

void applyWatchEvents(AvahiWatch *watch, AvahiWatchEvent events)
{
    watch->wanted = events;
    watch->readNotifier->setEnabled(events & AVAHI_WATCH_IN);
    watch->writeNotifier->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    // A QSocketNotifier covers one direction, hence two; both live as long as the watch and are
    // only switched on and off.
    watch->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    watch->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(watch->readNotifier, &QSocketNotifier::activated, watch->readNotifier,
                     [watch] { dispatchWatch(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->writeNotifier, &QSocketNotifier::activated, watch->writeNotifier,
                     [watch] { dispatchWatch(watch, AVAHI_WATCH_OUT); });
    // New notifiers start enabled; this sets the wanted state before the event loop can deliver
    // anything.
    applyWatchEvents(watch, events);
    return watch;
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events)
{
    if (!watch->freed)
        applyWatchEvents(watch, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch)
{
    return watch->happened;
}

void watchFree(AvahiWatch *watch)
{
    // Marked and silenced in either case, so that no further event is delivered while the deletion
    // waits for the callback to return.
    watch->freed = true;
    watch->readNotifier->setEnabled(false);
    watch->writeNotifier->setEnabled(false);
    if (watch->dispatching)
        return;
    delete watch->readNotifier;
    delete watch->writeNotifier;
    delete watch;
}

// Avahi's times are absolute wall-clock times; the timer runs on the monotonic clock from now.
int millisecondsUntil(const struct timeval *tv)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // A negative microsecond part needs no borrow: from 10 s 900000 us to 12 s 100000 us is
    // 2000000 - 800000 = 1200000 us.
    const qint64 micros = (qint64(tv->tv_sec) - now.tv_sec) * 1000000 + (qint64(tv->tv_usec) - now.tv_usec);
    if (micros <= 0)
        return 0;
    // Rounded up so that the timer does not fire before the due time: 1200001 us becomes 1201 ms.
    // The cap keeps a distant time within QTimer's int.
    return int(qMin<qint64>((micros + 999) / 1000, std::numeric_limits<int>::max()));
}

void armTimeout(AvahiTimeout *timeout, const struct timeval *tv)
{
    // No time means disarmed, not freed: a later update can start the same timer again.
    if (tv)
        timeout->timer->start(millisecondsUntil(tv));
    else
        timeout->timer->stop();
}

void dispatchTimeout(AvahiTimeout *timeout)
{
    if (timeout->freed)
        return;
    timeout->dispatching = true;
    timeout->callback(timeout, timeout->userdata);
    timeout->dispatching = false;
    // As with watches, the timer is still emitting its signal here, so it may only be deleted
    // later from the event loop.
    if (timeout->freed) {
        timeout->timer->deleteLater();
        delete timeout;
    }
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer;
    // A single-shot timer has stopped before its signal is emitted, so a callback that arms its
    // own timeout again is not undone afterwards.
    timeout->timer->setSingleShot(true);
    // A coarse timer, Qt's default, may fire early, which would defeat the rounding up in
    // millisecondsUntil.
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer, [timeout] { dispatchTimeout(timeout); });
    armTimeout(timeout, tv);
    return timeout;
}

void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *tv)
{
    if (!timeout->freed)
        armTimeout(timeout, tv);
}

void timeoutFree(AvahiTimeout *timeout)
{
    timeout->freed = true;
    timeout->timer->stop();
    if (timeout->dispatching)
        return;
    delete timeout->timer;
    delete timeout;
}

} // namespace

QtAvahiPoll::QtAvahiPoll()
{
    // m_poll has no initializer, so each entry has to be filled in here before poll() hands the
    // table to Avahi.
    m_poll.userdata = this;
    m_poll.watch_new = watchNew;
    m_poll.watch_update = watchUpdate;
    m_poll.watch_get_events = watchGetEvents;
    m_poll.watch_free = watchFree;
    m_poll.timeout_new = timeoutNew;
    m_poll.timeout_update = timeoutUpdate;
    m_poll.timeout_free = timeoutFree;
}

} // namespace keyloom
