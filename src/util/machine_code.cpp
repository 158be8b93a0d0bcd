/*
 * Reduces the first disk's descriptor to one number; the two entry points differ only in where
 * that descriptor is read from.
 */
#include "util/machine_code.h"

#include "platform/disk.h"

#include <zlib.h>

namespace {

quint32 CodeOf(const QByteArray& descriptor) {
    // Any other length, an empty array included, gives 0, so the CRC never reads past the buffer.
    if (descriptor.size() != 1024) return 0;
    return static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(descriptor.constData()), 1024));
}

}  // namespace

quint32 MachineCode() { return CodeOf(platform::FirstDiskDescriptor()); }

quint32 MachineCode(const QString& sysfs_root) {
    return CodeOf(platform::FirstDiskDescriptor(sysfs_root));
}
