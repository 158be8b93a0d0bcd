#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <initializer_list>

#include "platform/disk.h"

namespace platform {

namespace {

constexpr qsizetype kDescriptorSpan = 1024;
// sizeof(STORAGE_DEVICE_DESCRIPTOR): twelve header fields and the one-byte
// RawDeviceProperties array, padded to a multiple of four.
constexpr qsizetype kHeaderSize = 40;

// STORAGE_BUS_TYPE values.
constexpr quint32 kBusUnknown = 0x00;
constexpr quint32 kBusScsi = 0x01;
constexpr quint32 kBusUsb = 0x07;
constexpr quint32 kBusSata = 0x0B;
constexpr quint32 kBusMmc = 0x0D;
constexpr quint32 kBusNvme = 0x11;

// Block devices that are not disks of their own: loop files, RAM disks,
// compressed swap, device-mapper and software RAID volumes, optical drives,
// network block devices, floppies.
bool IsVirtualName(const QString& name) {
    static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "sr", "nbd", "fd"};
    for (const char* prefix : kPrefixes)
        if (name.startsWith(QLatin1String(prefix))) return true;
    return false;
}

// sysfs attributes are at most a page; a udev record with many links is a
// few kilobytes.
QByteArray ReadAttribute(const QString& path, qint64 limit = 4096) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.read(limit);
}

// A sysfs text attribute as the descriptor holds it: the first line, without
// the blanks SCSI pads its fixed-width fields with ("ATA     \n" -> "ATA").
// The descriptor's strings end with a NUL, so the text ends at one too.
QByteArray AttributeText(const QString& path) {
    QByteArray text = ReadAttribute(path);
    const qsizetype end = std::min(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'),
                                   text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
    return text.left(end).trimmed();
}

// The first of the attribute files that holds a text.
QByteArray FirstAttributeText(const QString& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QByteArray text = AttributeText(folder + QLatin1Char('/') + QLatin1String(name));
        if (!text.isEmpty()) return text;
    }
    return QByteArray();
}

// The serial as udev recorded it in its database, for disks whose driver
// does not show one in sysfs (SATA and SCSI disks keep it in a binary VPD
// page). The database lives at <root>/../run/udev/data/b<major>:<minor>, so
// "/sys" finds "/run/udev/data" and a test fixture can hold both.
QByteArray UdevSerial(const QString& sysfs_root, const QString& disk_folder) {
    const QByteArray numbers = AttributeText(disk_folder + QStringLiteral("/dev"));
    if (numbers.isEmpty()) return QByteArray();
    const QString path = QDir::cleanPath(sysfs_root + QStringLiteral("/../run/udev/data/b") +
                                         QString::fromLatin1(numbers));
    const QList<QByteArray> lines = ReadAttribute(path, 1024 * 1024).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("E:ID_SERIAL_SHORT=")) return line.mid(18).trimmed();
    return QByteArray();
}

quint32 BusType(const QString& name, const QString& disk_folder) {
    if (name.startsWith(QLatin1String("nvme"))) return kBusNvme;
    if (name.startsWith(QLatin1String("mmcblk"))) return kBusMmc;
    if (name.startsWith(QLatin1String("sd"))) {
        // The device's place in the device tree tells how it is attached.
        const QString place = QFileInfo(disk_folder).canonicalFilePath();
        if (place.contains(QLatin1String("/usb"))) return kBusUsb;
        if (place.contains(QLatin1String("/ata"))) return kBusSata;
        return kBusScsi;
    }
    return kBusUnknown;  // virtio, Xen and other paravirtual disks
}

void PutLittleEndian32(QByteArray& bytes, qsizetype offset, quint32 value) {
    qToLittleEndian(value, bytes.data() + offset);
}

}  // namespace

QByteArray FirstDiskDescriptor() { return FirstDiskDescriptor(QStringLiteral("/sys")); }

QByteArray FirstDiskDescriptor(const QString& sysfs_root) {
    const QString block = sysfs_root + QStringLiteral("/block");
    QStringList names = QDir(block).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    // Plain code-unit order, independent of the locale.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        if (IsVirtualName(name)) continue;
        const QString disk = block + QLatin1Char('/') + name;
        const QString device = disk + QStringLiteral("/device");
        // Only hardware disks have a device behind them; NVMe multipath
        // paths are marked hidden and reached through their head device.
        if (!QFileInfo(device).isDir()) continue;
        if (AttributeText(disk + QStringLiteral("/hidden")) == "1") continue;

        const QByteArray vendor = FirstAttributeText(device, {"vendor"});
        const QByteArray product = FirstAttributeText(device, {"model", "name"});
        const QByteArray revision = FirstAttributeText(device, {"rev", "firmware_rev", "fwrev"});
        QByteArray serial = FirstAttributeText(device, {"serial"});
        if (serial.isEmpty()) serial = FirstAttributeText(disk, {"serial"});  // virtio
        if (serial.isEmpty()) serial = UdevSerial(sysfs_root, disk);

        bool known = false;
        const quint32 scsi_type = AttributeText(device + QStringLiteral("/type")).toUInt(&known);

        QByteArray descriptor(kDescriptorSpan, '\0');
        // The strings follow the header, each ending with a NUL; a missing one
        // has offset 0. What would not fit into the span is cut off.
        qsizetype next = kHeaderSize;
        auto put_string = [&](qsizetype field, const QByteArray& text) {
            if (text.isEmpty() || next >= kDescriptorSpan - 1) return;
            const qsizetype length = std::min(text.size(), kDescriptorSpan - 1 - next);
            std::copy_n(text.constData(), length, descriptor.data() + next);
            PutLittleEndian32(descriptor, field, static_cast<quint32>(next));
            next += length + 1;
        };
        put_string(12, vendor);
        put_string(16, product);
        put_string(20, revision);
        put_string(24, serial);

        PutLittleEndian32(descriptor, 0, kHeaderSize);                    // Version
        PutLittleEndian32(descriptor, 4, static_cast<quint32>(next));     // Size
        descriptor[8] = static_cast<char>(known ? scsi_type & 0xFF : 0);  // DeviceType
        descriptor[9] = 0;                                                // DeviceTypeModifier
        descriptor[10] = AttributeText(disk + QStringLiteral("/removable")) == "1" ? 1 : 0;
        descriptor[11] = 0;  // CommandQueueing
        PutLittleEndian32(descriptor, 28, BusType(name, disk));
        PutLittleEndian32(descriptor, 32, 0);  // RawPropertiesLength
        return descriptor;
    }
    return QByteArray();
}

}  // namespace platform
