#pragma once
// The signals that ask the process to end, handed to the event loop.

#include <functional>

namespace platform {

/// From now on SIGTERM, SIGHUP and SIGINT no longer end the process: each is
/// handed to on_signal (with its number) by the event loop of the calling
/// thread, which must be the UI thread. The signal handler itself only writes
/// the number to a pipe that the event loop watches, so on_signal may do
/// anything. Later calls replace on_signal.
void DeliverEndSignalsToEventLoop(std::function<void(int)> on_signal);

}  // namespace platform
