// The update download's throughput: a 100 MB program from the simulator's
// update server on loopback into the verified side file, the digest check
// on its own, and the whole check of a program built with an update key
// (digest and Ed25519 signature, side by side). MB here is 2^20 bytes; each figure is
// the median of three runs.
//
//   update_download_mb_s: N MB/s
//   update_md5_mb_s: N MB/s
//   update_verify_mb_s: N MB/s

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/update/update_download.h"
#include "app/update/update_signature.h"
#include "signing.h"

namespace {

constexpr qint64 kMegabyte = 1 << 20;
constexpr qint64 kSize = 100 * kMegabyte;
constexpr int kRuns = 3;

// Sorts its own copy, so the caller's vector keeps its run order. Three values give index 1, the
// middle one; an even count gives the upper of the two. The vector must not be empty, which holds
// here because a failed run ends the program before any median is taken.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("new-program"));
    QByteArray bytes(kSize, Qt::Uninitialized);
    // The fixed seed gives the same bytes, and so the same digest, on every run. kSize is a
    // multiple of 4, so the 26,214,400 words fill the buffer exactly.
    QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(bytes.data()), kSize / 4);
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    std::string error;
    const QString signature = QString::fromStdString(
        release_signing::SignBytes(R27_TEST_KEY_PEM, bytes.toStdString(), &error));
    if (signature.isEmpty()) {
        std::fprintf(stderr, "cannot sign: %s\n", error.c_str());
        return 1;
    }
    {
        // The inner scope closes the file, flushing it to disk before the server is pointed at it.
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != kSize) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
    }
    // Digest and signature are already taken, so the 100 MB can go before anything is timed.
    bytes.clear();

    QProcess server;
    QString address;
    // Tries ports 28315 to 28414 and stops at the first one on which the server reports itself
    // ready.
    for (int port = 28315; port < 28415 && address.isEmpty(); ++port) {
        server.start(
            QStringLiteral(R27_SIMULATOR),
            {QStringLiteral("--update-port"), QString::number(port), QStringLiteral("--pos-port"),
             QStringLiteral("0"), QStringLiteral("--webapp-port"), QStringLiteral("0"),
             QStringLiteral("--update-file"), source});
        // Ready once it has named all three services (every port bound).
        QByteArray said;
        // The text may arrive in pieces, so it is gathered until the phrase is complete. The wait
        // fails when the process ends or stays silent for 10 seconds.
        while (!said.contains("web application on") && server.waitForReadyRead(10000))
            said += server.readAllStandardOutput();
        if (said.contains("web application on")) {
            address = QStringLiteral("http://127.0.0.1:%1/CL/program").arg(port);
        } else {
            // A QProcess cannot be started again while its process still runs, so a failed attempt
            // is ended before the next port.
            server.kill();
            server.waitForFinished();
        }
    }
    if (address.isEmpty()) {
        std::fprintf(stderr, "the update server did not start\n");
        return 1;
    }

    const QString side = dir.filePath(QStringLiteral("r27-desktop.download"));
    const QFileDevice::Permissions permissions = QFile::permissions(QStringLiteral(R27_SIMULATOR));
    NewProgramRequest request;
    request.address = address;
    request.side_path = side;
    request.permissions = permissions;
    request.md5 = md5;
    std::vector<double> download, digest, verify;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (!NewProgramDownload(request).run().verified) {
            std::fprintf(stderr, "download %d did not verify\n", run);
            return 1;
        }
        // The integer division is exact and gives 100, so a download of 0.5 s counts as 200 MB/s.
        download.push_back(kSize / kMegabyte / (clock.nsecsElapsed() / 1e9));

        clock.restart();
        // Reads the side file the download has just left, so this step and the next depend on the
        // download coming first.
        if (!digest_matches(side, md5)) return 1;
        digest.push_back(kSize / kMegabyte / (clock.nsecsElapsed() / 1e9));

        clock.restart();
        if (!new_program_verified(side, md5, signature, QStringLiteral(R27_TEST_KEY))) {
            std::fprintf(stderr, "the signature did not verify\n");
            return 1;
        }
        verify.push_back(kSize / kMegabyte / (clock.nsecsElapsed() / 1e9));
    }
    server.kill();
    server.waitForFinished();

    std::printf("update_download_mb_s: %.0f MB/s\n", Median(download));
    std::printf("update_md5_mb_s: %.0f MB/s\n", Median(digest));
    std::printf("update_verify_mb_s: %.0f MB/s\n", Median(verify));
    return 0;
}
