/*
 * Checks the two plain functions a download depends on: one turns byte counts into the percentage
 * shown, the other decides whether a file on disk has the announced MD5 digest. Both are called
 * directly with tables of cases, without a network or a window. The digest cases share two files
 * written to a temporary folder, which must be closed before they are read back.
 */
#include "app/update/update_download.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(DownloadPercent, TruncatesAndLimits) {
    struct Case {
        qint64 total;
        qint64 received;
        int expected;
    };
    // 375 of 1000 is 37.5 and gives 37. A total of 0 gives 0 instead of dividing by it, and 1 with
    // 1000 received would be 100000 but stops at 32767.
    const Case cases[] = {
        {1000, 375, 37},                               // truncated, not rounded to 38
        {1000, 999, 99},                               // 99.9 is not yet 100
        {3, 2, 66},                                    // 66.67
        {1000, 1000, 100}, {1000, 0, 0}, {0, 500, 0},  // length not known
        {1, 1000, 32767},                              // a server that sends more than it announced
        {10, 400, 4000},                               // limited only above 32767
    };
    for (const Case& c : cases) {
        EXPECT_EQ(download_percent(c.total, c.received), c.expected)
            << c.received << " of " << c.total;
    }
}

TEST(DigestMatches, ComparesTheWholeFileInEitherCase) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("The quick brown fox jumps over the lazy dog");
    file.close();
    // A second file larger than one read block, so that a digest over only
    // the first block would show.
    const QString large = dir.filePath(QStringLiteral("large"));
    QFile large_file(large);
    ASSERT_TRUE(large_file.open(QIODevice::WriteOnly));
    large_file.write(QByteArray(3 << 20, 'a'));
    // The single "b" comes after 3 MiB of "a", so a digest that leaves out the end of the file
    // differs from the expected one.
    large_file.write("b");
    large_file.close();
    const QString large_md5 = QStringLiteral("fa275f5ed6248ff3050f603eab2cad4e");

    struct Case {
        const char* name;
        QString path;
        QString md5;
        bool expected;
    };
    // The missing file is paired with the MD5 of empty input, so code that hashed nothing after a
    // failed open would wrongly match and be caught.
    const Case cases[] = {
        {"lower case", path, QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"), true},
        {"upper case", path, QStringLiteral("9E107D9D372BB6826BD81D3542A419D6"), true},
        {"blanks and a line break around", path,
         QStringLiteral(" \t9e107d9d372bb6826bd81d3542a419d6\r\n"), true},
        {"blank inside", path, QStringLiteral("9e107d9d372bb682 6bd81d3542a419d6"), false},
        {"one digit short", path, QStringLiteral("9e107d9d372bb6826bd81d3542a419d"), false},
        {"another digest", path, QStringLiteral("9e107d9d372bb6826bd81d3542a419d7"), false},
        {"not hexadecimal", path, QStringLiteral("9e107d9d372bb6826bd81d3542a419dg"), false},
        {"empty digest", path, QString(), false},
        {"missing file", dir.filePath(QStringLiteral("none")),
         QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), false},
        {"file over several blocks", large, large_md5, true},
    };
    for (const Case& c : cases) EXPECT_EQ(digest_matches(c.path, c.md5), c.expected) << c.name;
}

}  // namespace
