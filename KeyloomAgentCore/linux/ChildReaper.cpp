#include "KeyloomAgentCore/linux/ChildReaper.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keyloom {

namespace {

// One thread for all adopted children: it sleeps in poll() on their pidfds.
class Reaper {
public:
    Reaper() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (m_wake >= 0)
            std::thread([this] { run(); }).detach();
    }

    void adopt(pid_t pid, int pidfd)
    {
        if (pidfd < 0 || m_wake < 0) {
            // Without pidfds: a thread that waits for this one child.
            if (pidfd >= 0)
                close(pidfd);
            std::thread([pid] {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_adopted.emplace_back(pid, pidfd);
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    }

private:
    void run()
    {
        std::vector<std::pair<pid_t, int>> children;
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign(1, pollfd{m_wake, POLLIN, 0});
            for (const auto &child : children)
                fds.push_back(pollfd{child.second, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue; // EINTR
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
                const std::lock_guard lock(m_mutex);
                children.insert(children.end(), m_adopted.begin(), m_adopted.end());
                m_adopted.clear();
            }
            // fds[i + 1] belongs to children[i] as it was before the additions above.
            for (size_t i = fds.size() - 1; i >= 1; --i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const auto [pid, pidfd] = children[i - 1];
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                close(pidfd);
                children.erase(children.begin() + long(i - 1));
            }
        }
    }

    const int m_wake;
    std::mutex m_mutex;
    std::vector<std::pair<pid_t, int>> m_adopted;
};

} // namespace

void reapChildWhenItExits(pid_t pid, int pidfd)
{
    // Never destroyed: its thread runs for the life of the process.
    static Reaper *const reaper = new Reaper;
    reaper->adopt(pid, pidfd);
}

} // namespace keyloom
