#pragma once

#include <cerrno>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace keyloom {

// A descriptor that stands for one process for as long as it is open, so a signal or a wait can never
// reach another process that later gets the same pid. -1 with errno set when it cannot be had.
inline int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// True when the signal was delivered to the process behind the descriptor.
inline bool pidfdSendSignal(int pidfd, int signal)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#else
    (void)pidfd;
    (void)signal;
    errno = ENOSYS;
    return false;
#endif
}

} // namespace keyloom
