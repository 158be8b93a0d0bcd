#include "app/update/update_download.h"

#include <QCryptographicHash>
#include <QFile>
#include <memory>

#include "app/update/log.h"
#include "app/update/update_signature.h"
#include "framework/file_transfer.h"
#include "platform/paths.h"
#include "util/program_files.h"

UpdateStateRecord UpdateState;

namespace {

bool IsMd5Text(const QString& text) {
    if (text.size() != 32) return false;
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) return false;
    }
    return true;
}

void ShowPosition(int position) {
    if (position == UpdateState.shown_position) return;
    UpdateState.shown_position = position;
    if (UpdateState.show_progress) UpdateState.show_progress(position);
}

}  // namespace

QString side_file_name(const QString& program_file_name) {
    return program_file_name + program_files::kDownloadSuffix.toString();
}

QString OldProgramName() {
    return program_files::kOldProgramBaseName.toString() + platform::ExecutableExtension();
}

void remove_update_leftovers() {
    const QString self = platform::ProgramFileName();
    if (platform::ProgramDirectory().isEmpty() || self.isEmpty()) return;
    for (const QString& name : {side_file_name(self), OldProgramName()}) {
        if (name != self && QFile::remove(platform::InProgramDirectory(name)))
            qCInfo(LogUpdate) << "removed" << name << "left by an interrupted update";
    }
}

int download_percent(qint64 total, qint64 received) {
    if (total <= 0) return 0;
    const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    if (!(percent > 0.0)) return 0;  // also NaN
    if (percent >= 32767.0) return 32767;
    return static_cast<int>(percent);
}

bool digest_matches(const QString& path, const QString& md5) {
    const QString expected = md5.trimmed();
    if (!IsMd5Text(expected)) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0) return false;
        if (n == 0) break;
        hash.addData(QByteArrayView(block.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex()).compare(expected, Qt::CaseInsensitive) == 0;
}

size_t on_download_data(const char* bytes, size_t size, size_t count) {
    const size_t length = size * count;
    if (length == 0) return 0;
    QFile* file = UpdateState.download_file;
    // A side file that cannot take the block (full disk, I/O error) will
    // never verify: end the transfer now instead of fetching the rest.
    if (!file || file->write(bytes, static_cast<qint64>(length)) != static_cast<qint64>(length)) {
        UpdateState.write_failed = true;
        return 0;
    }
    return length;
}

int on_download_progress(qint64 total, qint64 received) {
    // Called about once a second also while nothing arrives.
    const auto now = std::chrono::steady_clock::now();
    if (received != UpdateState.last_received) {
        UpdateState.last_received = received;
        UpdateState.last_arrival = now;
    } else if (now - UpdateState.last_arrival >= kDownloadSilenceLimit) {
        qCWarning(LogUpdate) << "download: no byte for" << kDownloadSilenceLimit.count()
                             << "ms after" << received << "bytes";
        return 1;
    }
    if (total == 0) return 0;
    ShowPosition(received == total ? 100 : download_percent(total, received));
    return 0;
}

bool download_new_program(const QString& address, const QString& side_path,
                          QFileDevice::Permissions permissions, const QString& md5,
                          const QString& signature, const QString& public_key) {
    UpdateState.write_failed = false;
    UpdateState.shown_position = -1;
    UpdateState.last_received = 0;
    UpdateState.last_arrival = std::chrono::steady_clock::now();
    auto file = std::make_unique<QFile>(side_path);
    // A leftover of an interrupted run is replaced, never appended to.
    QFile::remove(side_path);
    // Unbuffered: the library hands over blocks of several kilobytes, which
    // go straight to the file without a second copy.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                    permissions)) {
        qCWarning(LogUpdate) << "download file not opened:" << side_path << file->errorString();
        return false;
    }
    // The creation mode passes through the umask; the new program must be as
    // runnable as the one it replaces.
    file->setPermissions(permissions);
    UpdateState.download_file = file.get();

    // The address goes to the library as UTF-8, which is how this system
    // names files and hosts (characters outside ASCII must be percent-encoded
    // anyway).
    const QByteArray url = address.toUtf8();
    bool transferred = false;
    QString transfer_error;
    {
        framework::FileTransfer transfer;
        transfer.set_address(url);
        transfer.set_progress_receiver(&on_download_progress);
        transfer.set_data_receiver(&on_download_data);
        // The silence limit counts from the start; connecting is bounded by
        // it too, whether or not progress is reported meanwhile.
        transfer.set_connect_time_limit(kDownloadSilenceLimit.count());
        transferred = transfer.perform();
        transfer_error = transfer.error_text();
    }

    UpdateState.download_file = nullptr;
    const bool written = !UpdateState.write_failed && file->flush();
    file->close();
    const bool closed = file->error() == QFileDevice::NoError;
    // A server that announces no length never lets the progress reach 100:
    // the transfer's own end is what says the file is complete.
    const bool ok = transferred && written && closed &&
                    new_program_verified(side_path, md5, signature, public_key);
    if (!ok) {
        qCWarning(LogUpdate).nospace()
            << "download failed: " << address << ": "
            << (!transferred          ? transfer_error
                : !written || !closed ? QStringLiteral("the file could not be written")
                                      : QStringLiteral("the new program does not verify"));
        QFile::remove(side_path);
        return false;
    }
    ShowPosition(100);
    return true;
}
