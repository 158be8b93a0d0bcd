#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace platform {

void ReleaseFreeMemory() { ::malloc_trim(0); }

// The engine's browser process starts dozens of threads, and the allocator
// would give each busy one an arena of its own, megabytes that the others
// cannot reuse. The threads allocate little at a time and rarely at once,
// so two arenas serve them all as fast. A value the environment already
// gives (glibc.malloc.arena_max, or its older name MALLOC_ARENA_MAX) is kept.
void ShareMemoryPools() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.arena_max")) return;
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace platform
