#pragma once

namespace keyloom::testing {

// The Qt application that coroutines resume from and images load through: made on first use, on the
// offscreen platform, and kept to the end of the process.
void ensureTestApplication();

} // namespace keyloom::testing
