#include "net/internal/time_limits.h"

#include <mutex>

#include "net/http_request.h"

namespace {

std::mutex g_limits_mutex;
HttpTimeLimits g_limits;

}  // namespace

void SetHttpTimeLimits(const HttpTimeLimits& limits) {
    std::lock_guard lock(g_limits_mutex);
    g_limits = limits;
}

HttpTimeLimits CurrentHttpTimeLimits() {
    std::lock_guard lock(g_limits_mutex);
    return g_limits;
}
