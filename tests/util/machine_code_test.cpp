#include "util/machine_code.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/disk.h"
#include "util/geometry.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A system tree in a temporary folder: <base>/sys with its block devices,
// and <base>/run/udev/data beside it, where udev keeps its database.
class DiskTree {
public:
    DiskTree() { QDir().mkpath(Sys() + u"/block"_s); }
    QString Sys() const { return dir_.path() + u"/sys"_s; }

    // Writes <base>/<relative> with the text, making the folders on the way.
    void Write(const QString& relative, const QByteArray& text) const {
        const QString path = dir_.path() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(text);
    }
    // A block device entry <base>/sys/block/<name> as the kernel makes it: a
    // link to the device's place in the device tree.
    void Link(const QString& name, const QString& place) const {
        QDir().mkpath(Sys() + u'/' + place);
        ASSERT_TRUE(QFile::link(Sys() + u'/' + place, Sys() + u"/block/"_s + name));
    }
    void MkDir(const QString& relative) const { QDir().mkpath(dir_.path() + u'/' + relative); }

    // A SATA disk behind an AHCI port, its serial known only to udev.
    void AddSataDisk(const QByteArray& serial) const {
        Link(u"sda"_s,
             u"devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda"_s);
        Write(u"sys/block/sda/dev"_s, "8:0\n");
        Write(u"sys/block/sda/removable"_s, "0\n");
        Write(u"sys/block/sda/device/vendor"_s, "ATA     \n");
        Write(u"sys/block/sda/device/model"_s, "Samsung SSD 860 EVO 500GB\n");
        Write(u"sys/block/sda/device/rev"_s, "4B6Q\n");
        Write(u"sys/block/sda/device/type"_s, "0\n");
        Write(u"run/udev/data/b8:0"_s, "S:disk/by-id/ata-x\nE:ID_BUS=ata\nE:ID_SERIAL_SHORT=" +
                                           serial + "\nE:ID_TYPE=disk\n");
    }

private:
    QTemporaryDir dir_;
};

quint32 Field(const QByteArray& descriptor, int offset) {
    return qFromLittleEndian<quint32>(descriptor.constData() + offset);
}

// The NUL-terminated string a descriptor's offset field points at; empty
// when the offset is 0 (no such string).
QByteArray StringAt(const QByteArray& descriptor, int field) {
    const quint32 offset = Field(descriptor, field);
    if (offset == 0) return QByteArray();
    return QByteArray(descriptor.constData() + offset);
}

quint32 Crc(const QByteArray& bytes) {
    return static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

TEST(MachineCode, SataDiskDescriptorLaidOutAndChecksummed) {
    DiskTree tree;
    tree.AddSataDisk("S3Z1NB0K123456X");

    // STORAGE_DEVICE_DESCRIPTOR, little-endian, its strings after the header.
    QByteArray expected = QByteArray::fromHex(
        "28000000"    // Version: the header's size
        "5b000000"    // Size: header and strings, 91 bytes
        "00000000"    // DeviceType 0 (disk), modifier, not removable, no queueing
        "28000000"    // VendorIdOffset 40
        "2c000000"    // ProductIdOffset 44
        "46000000"    // ProductRevisionOffset 70
        "4b000000"    // SerialNumberOffset 75
        "0b000000"    // BusType SATA
        "00000000"    // RawPropertiesLength
        "00000000");  // RawDeviceProperties[1] and padding
    expected += QByteArray("ATA\0Samsung SSD 860 EVO 500GB\0004B6Q\0S3Z1NB0K123456X\0", 51);
    ASSERT_EQ(expected.size(), 91);
    expected.append(1024 - expected.size(), '\0');

    EXPECT_EQ(platform::FirstDiskDescriptor(tree.Sys()).toHex(), expected.toHex());
    EXPECT_EQ(MachineCode(tree.Sys()), Crc(expected));
    EXPECT_EQ(MachineCode(tree.Sys()), 2794010194u);
    // The program shows it as a signed 32-bit decimal, so this one is negative.
    EXPECT_EQ(IntToText(qint32(MachineCode(tree.Sys()))), u"-1500957102"_s);
}

TEST(MachineCode, AnotherSerialAnotherValue) {
    DiskTree first;
    first.AddSataDisk("S3Z1NB0K123456X");
    DiskTree second;
    second.AddSataDisk("S3Z1NB0K123457X");
    EXPECT_NE(MachineCode(first.Sys()), MachineCode(second.Sys()));
    EXPECT_EQ(MachineCode(first.Sys()), MachineCode(first.Sys()));
}

TEST(MachineCode, NoDiskGivesZero) {
    DiskTree only_virtual;
    for (const char* name : {"loop0", "zram0", "sr0", "dm-0"})
        only_virtual.MkDir(u"sys/block/"_s + QLatin1String(name) + u"/device"_s);
    DiskTree empty;
    for (const QString& root : {only_virtual.Sys(), empty.Sys(), u"/nonexistent/sys"_s}) {
        EXPECT_TRUE(platform::FirstDiskDescriptor(root).isEmpty()) << root.toStdString();
        EXPECT_EQ(MachineCode(root), 0u) << root.toStdString();
    }
}

TEST(FirstDiskDescriptor, FirstRealDiskInNameOrder) {
    DiskTree tree;
    // These sort before "sda" and all have a device folder, yet none is a
    // disk of its own: loop files, device-mapper and RAID volumes, network
    // and RAM disks, a floppy, an NVMe multipath path (hidden).
    for (const char* name : {"dm-0", "fd0", "loop0", "md127", "nbd0", "ram0", "nvme0c0n1"})
        tree.Write(u"sys/block/"_s + QLatin1String(name) + u"/device/serial"_s, name);
    tree.Write(u"sys/block/nvme0c0n1/hidden"_s, "1\n");
    tree.Write(u"sys/block/mmcblk9/serial"_s, "no device folder");  // not hardware
    tree.Write(u"sys/block/sdb/device/serial"_s, "second");
    tree.Write(u"sys/block/sda/device/serial"_s, "first");
    const QByteArray descriptor = platform::FirstDiskDescriptor(tree.Sys());
    EXPECT_EQ(StringAt(descriptor, 24), "first");
}

TEST(FirstDiskDescriptor, StringsFromEachKindOfDisk) {
    const struct {
        const char* name;
        std::initializer_list<std::pair<const char*, QByteArray>> files;
        QByteArray vendor, product, revision, serial;
        quint32 bus;
    } cases[] = {
        {"nvme0n1",
         {{"device/model", "Samsung SSD 970 EVO Plus 1TB            \n"},
          {"device/firmware_rev", "2B2QEXM7\n"},
          {"device/serial", "S4EWNX0R123456  \n"}},
         "",
         "Samsung SSD 970 EVO Plus 1TB",
         "2B2QEXM7",
         "S4EWNX0R123456",
         0x11},
        {"vda",
         {{"device/vendor", "0x1af4\n"}, {"serial", "overlayblk"}},
         "0x1af4",
         "",
         "",
         "overlayblk",
         0},
        {"mmcblk0",
         {{"device/name", "SC32G\n"}, {"device/fwrev", "0x8\n"}, {"device/serial", "0x1234abcd\n"}},
         "",
         "SC32G",
         "0x8",
         "0x1234abcd",
         0x0D},
        // A driver's serial file wins over udev's record.
        {"sdc",
         {{"dev", "8:32\n"},
          {"device/serial", "from-sysfs"},
          {"../../../run/udev/data/b8:32", "E:ID_SERIAL_SHORT=from-udev\n"}},
         "",
         "",
         "",
         "from-sysfs",
         1},
    };
    for (const auto& c : cases) {
        DiskTree tree;
        for (const auto& [file, text] : c.files)
            tree.Write(u"sys/block/"_s + QLatin1String(c.name) + u'/' + QLatin1String(file), text);
        const QByteArray d = platform::FirstDiskDescriptor(tree.Sys());
        ASSERT_EQ(d.size(), 1024) << c.name;
        EXPECT_EQ(StringAt(d, 12), c.vendor) << c.name;
        EXPECT_EQ(StringAt(d, 16), c.product) << c.name;
        EXPECT_EQ(StringAt(d, 20), c.revision) << c.name;
        EXPECT_EQ(StringAt(d, 24), c.serial) << c.name;
        EXPECT_EQ(Field(d, 28), c.bus) << c.name;
    }
}

TEST(FirstDiskDescriptor, OverlongStringsStayInsideTheSpan) {
    DiskTree tree;
    tree.Write(u"sys/block/sda/device/model"_s, QByteArray(2000, 'M'));
    tree.Write(u"sys/block/sda/device/serial"_s, "S1");
    const QByteArray d = platform::FirstDiskDescriptor(tree.Sys());
    ASSERT_EQ(d.size(), 1024);
    EXPECT_EQ(d.at(1023), '\0');
    EXPECT_LE(Field(d, 4), 1024u);
    EXPECT_EQ(StringAt(d, 16), QByteArray(1024 - 40 - 1, 'M'));
    EXPECT_EQ(Field(d, 24), 0u);  // no room left for the serial
}

TEST(MachineCode, ThisMachineGivesTheSameValueEachTime) {
    EXPECT_EQ(MachineCode(), MachineCode());
    EXPECT_EQ(MachineCode(), MachineCode(u"/sys"_s));
}

}  // namespace
