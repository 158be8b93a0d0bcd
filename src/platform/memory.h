#pragma once
// How the process's memory allocator keeps and shares free memory.

namespace platform {

/// Hands the memory the process has freed, but still holds, back to the
/// system (a page load leaves tens of megabytes of it behind).
void ReleaseFreeMemory();

/// Lets the process's threads allocate from a few shared pools of memory
/// instead of one pool per thread, each holding its own free memory. Call it
/// first in main, before any thread starts.
void ShareMemoryPools();

}  // namespace platform
