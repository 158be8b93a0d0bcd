#include "util/machine_code.h"

#include <zlib.h>

#include "platform/disk.h"

namespace {

quint32 CodeOf(const QByteArray& descriptor) {
    // Any other length, an empty array included, gives 0, so the CRC never reads past the buffer.
    if (descriptor.size() != 1024) return 0;
    return static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(descriptor.constData()), 1024));
}

}  // namespace

quint32 MachineCode() {
    // The first disk does not change while the program runs, and reading its
    // descriptor walks /sys/block and a dozen attribute files: once a process.
    static const quint32 code = CodeOf(platform::FirstDiskDescriptor());
    return code;
}

quint32 MachineCode(const QString& sysfs_root) {
    return CodeOf(platform::FirstDiskDescriptor(sysfs_root));
}
