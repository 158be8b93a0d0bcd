#include "util/machine_code.h"

#include "platform/disk.h"

#include <zlib.h>

quint32 MachineCode() { return MachineCode(QStringLiteral("/sys")); }

quint32 MachineCode(const QString& sysfs_root) {
    const QByteArray descriptor = platform::FirstDiskDescriptor(sysfs_root);
    if (descriptor.size() != 1024) return 0;
    return static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(descriptor.constData()), 1024));
}
