#include "protocol/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace keyloom {

bool SecureRandom::fill(std::span<std::byte> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Anything but progress (an error, or zero bytes from a broken source) ends the loop.
        if (got <= 0)
            return false;
        filled += std::size_t(got);
    }
    return true;
}

} // namespace keyloom
