#pragma once

#include <sys/types.h>

namespace keyloom {

// Takes over a child process that the agent started but does not wait for, and collects it when
// it ends, so that it never lingers as a zombie. `pidfd` (owned from now on) may be -1.
void reapChildWhenItExits(pid_t pid, int pidfd);

} // namespace keyloom
