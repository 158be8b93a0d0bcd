#pragma once
// Waiting in tests, in two ways that must not be mixed up:
// PumpEventsUntil runs this process's event loop while it waits (for windows,
// timers and the web engine of the test's own process); PollUntil only sleeps
// between checks (for files, other processes and X11 state, where an event
// loop of its own would add nothing).

#include <functional>

namespace test_support {

/// Runs a real event loop until condition holds or timeout_ms have passed;
/// condition's last answer. (QTest's waits poll with sleeps, which slows the
/// web engine down many times over and starves a nested wait for a script.)
/// Windows closed from the caller's level are deleted first.
bool PumpEventsUntil(const std::function<bool()>& condition, int timeout_ms);

/// Runs the event loop for ms milliseconds.
void PumpEventsFor(int ms);

/// Checks condition every 20 ms, sleeping in between and handling no events,
/// until it holds or timeout_ms have passed; condition's last answer.
bool PollUntil(const std::function<bool()>& condition, int timeout_ms);

}  // namespace test_support
