#pragma once
// What the benchmarks read of the memory of a process, or of a process and
// all its descendants (the process tree, browser_testing::ProcessTree), from
// /proc.

#include <QtGlobal>

namespace bench_support {

/// Resident set size of the process alone, in MB; 0 when it cannot be read.
double RssMb(qint64 pid);

/// Proportional set size of the process and all its descendants, in MB.
double ProcessTreePssMb(qint64 pid);

/// Physical memory of the process and all its descendants, in MB, each page
/// counted once however many of them map it (resident pages by their frame
/// number, swapped ones by their swap slot). Needs root to see frame
/// numbers; -1 when a process could not be read.
double ProcessTreeUniqueMb(qint64 pid);

}  // namespace bench_support
