#include "platform/disk.h"

namespace platform {

QByteArray FirstDiskDescriptor(const QString& sysfs_root) {
    Q_UNUSED(sysfs_root);
    return QByteArray();  // TODO(util): read /sys/block
}

}  // namespace platform
