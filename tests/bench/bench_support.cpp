#include "bench_support.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <vector>

#include "browser_test_support.h"

namespace bench_support {

namespace {

// The figure of the line "<name> <n> kB" of a file of /proc, in MB; 0 when
// the file or the line is missing.
double KbLineMb(const QString& path, const QByteArray& name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

double PssMb(qint64 pid) {
    return KbLineMb(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
}

}  // namespace

double RssMb(qint64 pid) { return KbLineMb(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:"); }

double ProcessTreePssMb(qint64 pid) {
    double total = 0;
    for (const qint64 p : browser_testing::ProcessTree(pid)) total += PssMb(p);
    return total;
}

double ProcessTreeUniqueMb(qint64 pid) {
    // Each mapped page's entry in /proc/<pid>/pagemap: bit 63 present (bits
    // 0-54 the frame number, readable as root), bit 62 swapped (bits 0-54
    // the swap type and offset). Only ranges that smaps shows resident or
    // swapped are read: the engine reserves address space by the gigabyte.
    constexpr quint64 kPresent = 1ULL << 63;
    constexpr quint64 kSwapped = 1ULL << 62;
    constexpr quint64 kNumber = (1ULL << 55) - 1;
    const qint64 page_size = sysconf(_SC_PAGESIZE);
    std::vector<quint64> pages;
    bool hidden = false;  // frame numbers read as 0 without the right to see them
    for (const qint64 p : browser_testing::ProcessTree(pid)) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(p));
        QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(p));
        if (!smaps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly)) {
            if (QFile::exists(QStringLiteral("/proc/%1").arg(p))) return -1;
            continue;  // ended meanwhile
        }
        quint64 begin = 0, end = 0;
        bool used = false;
        const auto read_range = [&] {
            if (!used || end <= begin) return;
            std::vector<quint64> entries((end - begin) / page_size);
            if (!pagemap.seek(static_cast<qint64>(begin / page_size * sizeof(quint64)))) return;
            const qint64 bytes = pagemap.read(reinterpret_cast<char*>(entries.data()),
                                              static_cast<qint64>(entries.size() * 8));
            entries.resize(bytes > 0 ? static_cast<size_t>(bytes) / 8 : 0);
            for (const quint64 e : entries) {
                if (e & kPresent) {
                    pages.push_back(e & kNumber);
                    hidden = hidden || (e & kNumber) == 0;
                } else if (e & kSwapped)
                    pages.push_back((e & kNumber) | kPresent);  // apart from frame numbers
            }
        };
        for (const QByteArray& line : smaps.readAll().split('\n')) {
            // A range's first line starts "begin-end perms ..." in hex; its
            // field lines ("Rss:      4 kB") follow.
            const QByteArray first = line.left(line.indexOf(' '));
            const qsizetype dash = first.indexOf('-');
            bool ok_begin = false, ok_end = false;
            const quint64 b = dash > 0 ? first.left(dash).toULongLong(&ok_begin, 16) : 0;
            const quint64 e = dash > 0 ? first.mid(dash + 1).toULongLong(&ok_end, 16) : 0;
            if (ok_begin && ok_end) {
                read_range();
                begin = b;
                end = e;
                used = false;
            } else if ((first == "Rss:" || first == "Swap:") &&
                       line.mid(first.size()).trimmed().split(' ').front().toLongLong() > 0) {
                used = true;
            }
        }
        read_range();
    }
    if (hidden) return -1;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return static_cast<double>(pages.size()) * page_size / (1024.0 * 1024.0);
}

}  // namespace bench_support
