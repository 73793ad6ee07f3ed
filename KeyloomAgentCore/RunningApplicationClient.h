#pragma once

#include <functional>

namespace keyloom {

// A handle on one running application. The closure keeps what it needs to find the application
// again for as long as the handle lives.
struct RunningApplicationClient {
    // Brings the application to the front; true when the platform accepted. Callable from any
    // thread; the live one talks to the window manager and may block briefly, so not on the main
    // thread.
    std::function<bool()> activate;
};

} // namespace keyloom
