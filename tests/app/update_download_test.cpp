/*
 * Checks the three steps of fetching a new program: the percentage shown, the digest comparison
 * and the download itself. The first two run as tables of inputs and expected values. The download
 * test starts loopback servers and proxies, runs one request per row and compares the outcome with
 * the start of a failure reason or with a verified result. The rows share one side file path, so a
 * row that succeeds must remove its file before the next one starts.
 */
#include "app/update/update_download.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "support/forwarding_proxy.h"
#include "support/http_server.h"

namespace {

TEST(DownloadPercent, TruncatesAndLimits) {
    // The columns follow the argument order of download_percent: the announced total first, then
    // the bytes received.
    struct Case {
        qint64 total;
        qint64 received;
        int expected;
    };
    // The result is received * 100 / total with the fraction dropped: 375 * 100 / 1000 is 37.5 and
    // gives 37. It may pass 100: 400 of 10 gives 4000, while 1000 of 1 would be 100000 and is held
    // at 32767. A total of 0 gives 0 instead of a division by zero.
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
    // The matching digests in the table belong to exactly these 43 bytes; a trailing newline or
    // any other edit here would make the rows expected to match fail.
    file.write("The quick brown fox jumps over the lazy dog");
    // The file object lives until the end of the test, so it is closed here to push its buffered
    // bytes to disk before the digest is taken by path.
    file.close();
    // A second file larger than one read block, so that a digest over only
    // the first block would show.
    const QString large = dir.filePath(QStringLiteral("large"));
    QFile large_file(large);
    ASSERT_TRUE(large_file.open(QIODevice::WriteOnly));
    // 3 << 20 is 3145728 bytes of one letter, and the single different byte after them is the last
    // of the file, so a digest that loses the tail differs as well.
    large_file.write(QByteArray(3 << 20, 'a'));
    large_file.write("b");
    large_file.close();
    // Fixed for the 3145729 bytes written above; changing their number or content needs a new
    // digest here.
    const QString large_md5 = QStringLiteral("fa275f5ed6248ff3050f603eab2cad4e");

    struct Case {
        const char* name;
        QString path;
        QString md5;
        bool expected;
    };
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

// Served as the body, hashed for the request and compared with the side file, so these three uses
// agree by construction.
const std::string kNewProgram = "the new program's bytes";

// A file that cannot be opened reads as empty. That still fails the comparison with the non-empty
// program bytes.
std::string ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

QString Md5Of(const std::string& bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
            .toHex());
}

// Returns an optional so that it fits the table's proxy column, where nullopt means a direct
// connection. Host, port and address name the same proxy, and user and password stay empty unless
// given.
std::optional<ProxyServer> Proxy(const test_support::ForwardingProxy& proxy,
                                 const QString& user = QString(),
                                 const QString& password = QString()) {
    ProxyServer server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = proxy.port();
    server.address = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
    server.user = user;
    server.password = password;
    return server;
}

// Only a 200 of an http or https address is the new program; anything else
// fails at once for the reason it failed, never as a digest that does not
// match, and leaves no side file.
TEST(NewProgramDownload, FailsForTheReasonItFailed) {
    test_support::TestHttpServer server;
    const QString base = QString::fromStdString(server.base_url());
    server.answer("GET", "/CL/new", 200, kNewProgram);
    // The target of the redirect would itself verify, so a download that followed it would succeed
    // and fail this row.
    server.answer("GET", "/CL/moved", 302, "<a href=/CL/new>moved</a>",
                  {{"Location", server.base_url() + "/CL/new"}});
    server.answer("GET", "/CL/missing", 404, "<html>not found</html>");
    server.answer("GET", "/CL/proxy", 407, "");
    test_support::TestHttpServer local_service;  // stands for the POS service
    // Only the proxy maps this name to the server's port. The same address therefore fails without
    // the proxy and succeeds through it.
    test_support::ForwardingProxy proxy({{"updates.chain.test", server.port()}});
    // The password contains a colon, the character that also separates user and password in basic
    // credentials.
    test_support::ForwardingProxy auth_proxy({{"updates.chain.test", server.port()}}, "till",
                                             "s3cr:t");
    QTemporaryDir dir;

    const struct {
        const char* name;
        QString address;
        std::optional<ProxyServer> proxy;
        const char* failure;  // nullptr: verified
    } cases[] = {
        {"200", base + QStringLiteral("/CL/new"), std::nullopt, nullptr},
        {"302", base + QStringLiteral("/CL/moved"), std::nullopt, "redirect to http://127.0.0.1:"},
        {"404", base + QStringLiteral("/CL/missing"), std::nullopt, "status 404"},
        {"407", base + QStringLiteral("/CL/proxy"), std::nullopt, "status 407"},
        {"file", QStringLiteral("file://") + dir.path() + QStringLiteral("/program"), std::nullopt,
         "not an http or https address"},
        {"gopher", QStringLiteral("gopher://127.0.0.1:%1/_POST%20/x").arg(local_service.port()),
         std::nullopt, "not an http or https address"},
        {"a name only the proxy knows, without it",
         QStringLiteral("http://updates.chain.test/CL/new"), std::nullopt,
         "Couldn't resolve host name"},
        {"a name only the proxy knows, through it",
         QStringLiteral("http://updates.chain.test/CL/new"), Proxy(proxy), nullptr},
        {"through a proxy that asks for credentials",
         QStringLiteral("http://updates.chain.test/CL/new"),
         Proxy(auth_proxy, QStringLiteral("till"), QStringLiteral("s3cr:t")), nullptr},
        {"through a proxy that refuses the credentials",
         QStringLiteral("http://updates.chain.test/CL/new"),
         Proxy(auth_proxy, QStringLiteral("till"), QStringLiteral("wrong")), "status 407"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewProgramRequest request;
        request.address = c.address;
        request.proxy = c.proxy;
        request.side_path = dir.filePath(QStringLiteral("program.download"));
        request.permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Each row carries the right digest for the real program, so the failing rows must name
        // their own cause.
        request.md5 = Md5Of(kNewProgram);
        const NewProgramResult result = NewProgramDownload(request).run();
        if (!c.failure) {
            EXPECT_TRUE(result.verified) << result.failure.toStdString();
            EXPECT_EQ(ReadAll(request.side_path), kNewProgram);
            // Without this the failing row that follows would find the file and report it as its
            // own leftover.
            QFile::remove(request.side_path);
            continue;
        }
        EXPECT_FALSE(result.verified);
        // Compared as a part of the text, since the redirect's reason goes on with a port that
        // changes from run to run.
        EXPECT_TRUE(result.failure.contains(QString::fromUtf8(c.failure)))
            << result.failure.toStdString();
        EXPECT_FALSE(QFile::exists(request.side_path));
    }
    EXPECT_EQ(local_service.connection_count(), 0) << "the local service was sent bytes";
    // Credentials refused once: one request answered 407, not a burst.
    EXPECT_EQ(auth_proxy.refused(), 1);
}

}  // namespace
