#pragma once
// The process-wide set-up of the network transfer library that the HTTP
// helper and the file transfer share.

namespace platform {

/// Initialises the transfer library for the whole process the first time it
/// is called (its clean-up then runs when the process exits normally); later
/// calls do nothing. Safe to call from several threads at once. Every user of
/// the library calls it before its first transfer.
void InitNetworkLibrary();

}  // namespace platform
