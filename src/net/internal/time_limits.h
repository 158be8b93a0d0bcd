#pragma once
// Internal to net/: no other folder includes this header.
// The time limits of an exchange (the settings of the process are public:
// SetHttpTimeLimits, CurrentHttpTimeLimits).

namespace net::internal {

// A limit as it is used: 0 or less means the default.
inline int PositiveOr(int value, int fallback) { return value > 0 ? value : fallback; }

}  // namespace net::internal
