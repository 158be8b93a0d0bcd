#pragma once
// The number that identifies this till PC by its first disk.

#include <QString>

/// CRC-32 (zlib's crc32 started from 0) over the 1024 bytes of the first
/// disk's storage device descriptor (platform::FirstDiskDescriptor): the same
/// as long as the same disk comes first, another value for another disk or
/// another serial number or firmware revision; 0 when there is no disk. The
/// program shows it as a signed decimal, so values from 2^31 up are negative.
quint32 MachineCode();

/// The same for a copy of the system's device tree at sysfs_root in place of
/// the real one; a test points it at a folder fixture.
quint32 MachineCode(const QString& sysfs_root);
