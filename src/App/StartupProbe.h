#pragma once

// Marks of the launch, for measuring start-up time. When the environment variable
// QUILL_STARTUP_PROBE is set (to anything but "0"), the program prints one line
// per mark on standard error,
//   startup <mark> <milliseconds since main() began, three decimals>
// for "application" (the application object exists), "shell" (the shell's
// start-up returned), "exposed" (the first window was exposed on screen) and
// "idle" (the event loop became free after that), and then quits with 0.
// Without the variable every call does nothing. Main thread.
namespace quill::StartupProbe {

// main()'s first call: starts the clock.
void begin();
bool enabled();
void mark(const char* name);
// Marks the first exposure and the idle loop after it, then quits.
void finishAtFirstExposure();

}  // namespace quill::StartupProbe
