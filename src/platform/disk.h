#pragma once
// The identity of the machine's first disk.

#include <QByteArray>
#include <QString>

namespace platform {

/// The first real disk's vendor, model, revision and serial laid out as a
/// storage device descriptor and zero-padded to 1024 bytes; empty when there
/// is no disk.
QByteArray FirstDiskDescriptor();
/// The same read from a copy of the system's device tree at sysfs_root, so
/// that a test can point the reader at a folder fixture.
QByteArray FirstDiskDescriptor(const QString& sysfs_root);

}  // namespace platform
