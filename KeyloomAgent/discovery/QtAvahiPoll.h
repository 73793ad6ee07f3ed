#pragma once

#include <avahi-common/watch.h>

namespace keyloom {

// Avahi's event-loop interface on the Qt event loop of the thread that creates it: watches are
// socket notifiers, timeouts are single-shot timers. Every Avahi callback then runs on that thread.
// Must outlive every Avahi object made with it, and be used from its own thread only.
class QtAvahiPoll {
public:
    QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll &) = delete;
    QtAvahiPoll &operator=(const QtAvahiPoll &) = delete;

    const AvahiPoll *poll() const { return &m_poll; }

private:
    AvahiPoll m_poll;
};

} // namespace keyloom
