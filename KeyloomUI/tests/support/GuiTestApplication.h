#pragma once

namespace keyloom::uitest {

// The QGuiApplication of a test process, on the offscreen platform unless one is set: made on first
// use and kept to the end of the process.
void ensureGuiApplication();

} // namespace keyloom::uitest
