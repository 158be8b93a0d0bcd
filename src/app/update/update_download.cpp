#include "app/update/update_download.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <memory>
#include <utility>

#include "app/update/log.h"
#include "app/update/update_signature.h"
#include "framework/file_transfer.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/thread_stop.h"
#include "util/program_files.h"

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

// The download speaks http and https only: "file:///…" would take any file
// of the machine for the new program, "gopher://127.0.0.1:8314/_…" would
// send raw bytes to a local service. (The transfer library is held to the
// two as well; this check fails the download before any file is touched.)
bool IsHttpAddress(const QString& address) {
    const QUrl url(address);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

QString side_file_name(const QString& program_file_name) {
    return program_file_name + program_files::kDownloadSuffix.toString();
}

QString OldProgramName() {
    return program_files::kOldProgramBaseName.toString() + platform::ExecutableExtension();
}

UpdateFiles UpdateFiles::OfThisProgram() {
    const QString self = platform::ProgramFileName();
    if (platform::ProgramDirectory().isEmpty() || self.isEmpty()) return {};
    return {platform::InProgramDirectory(self), platform::InProgramDirectory(side_file_name(self)),
            platform::InProgramDirectory(OldProgramName())};
}

void UpdateFiles::remove_leftovers() const {
    if (program.isEmpty()) return;
    for (const QString& path : {side, old}) {
        if (path != program && platform::RemoveFile(path))
            qCInfo(LogUpdate) << "removed" << QFileInfo(path).fileName()
                              << "left by an interrupted update";
    }
}

void remove_update_leftovers() { UpdateFiles::OfThisProgram().remove_leftovers(); }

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
    QFile file;
    if (!platform::OpenRegularFile(path, file)) return false;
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

NewProgramDownload::NewProgramDownload(NewProgramRequest request,
                                       std::function<void(int)> show_progress)
    : request_(std::move(request)), show_progress_(std::move(show_progress)) {}

void NewProgramDownload::show_position(int position) {
    if (position == shown_position_) return;
    shown_position_ = position;
    if (show_progress_) show_progress_(position);
}

size_t NewProgramDownload::on_data(const char* bytes, size_t size, size_t count) {
    const size_t length = size * count;
    if (length == 0) return 0;
    // A side file that cannot take the block (full disk, I/O error) will
    // never verify: end the transfer now instead of fetching the rest.
    if (!file_ || !file_->write(QByteArrayView(bytes, static_cast<qsizetype>(length)))) {
        write_failed_ = true;
        return 0;
    }
    return length;
}

int NewProgramDownload::on_progress(qint64 total, qint64 received) {
    // Called about once a second also while nothing arrives.
    if (stop_.stop_requested()) {
        stopped_ = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (received != last_received_) {
        last_received_ = received;
        last_arrival_ = now;
    } else if (now - last_arrival_ >= kDownloadSilenceLimit) {
        qCWarning(LogUpdate) << "download: no byte for" << kDownloadSilenceLimit.count()
                             << "ms after" << received << "bytes";
        return 1;
    }
    if (total == 0) return 0;
    show_position(received == total ? 100 : download_percent(total, received));
    return 0;
}

bool NewProgramDownload::response_accepted(const framework::FileTransfer& transfer) {
    if (!response_checked_) {
        response_checked_ = true;
        refused_status_ = transfer.response_status() == 200 ? 0 : transfer.response_status();
    }
    return refused_status_ == 0;
}

QString NewProgramDownload::refusal(const framework::FileTransfer& transfer) const {
    if (refused_status_ < 300 || refused_status_ >= 400)
        return QStringLiteral("status ") + QString::number(refused_status_);
    const QByteArray target = transfer.redirect_address();
    return QStringLiteral("redirect to ") +
           (target.isEmpty() ? QStringLiteral("(no address)")
                             : QString::fromUtf8(target.left(300))) +
           QStringLiteral(" not followed");
}

NewProgramResult NewProgramDownload::run() {
    const QString& side_path = request_.side_path;
    const QString through = request_.proxy
                                ? QStringLiteral(" (through the proxy ") + request_.proxy->host +
                                      u':' + QString::number(request_.proxy->port) + u')'
                                : QString();
    if (!IsHttpAddress(request_.address)) {
        const QString failure = QStringLiteral("not an http or https address");
        qCWarning(LogUpdate).nospace()
            << "download failed: " << request_.address.left(300) << ": " << failure;
        return {false, failure};
    }
    stop_ = platform::ThreadStopToken();
    write_failed_ = false;
    stopped_ = false;
    refused_status_ = 0;
    response_checked_ = false;
    shown_position_ = -1;
    last_received_ = 0;
    last_arrival_ = std::chrono::steady_clock::now();
    // A file of its own, renamed to the side file's name once it is whole:
    // a leftover or anything planted under that name is never written to.
    // The library hands over blocks of several kilobytes, which go straight
    // to the file without a second copy. The mode is the given one whatever
    // the umask: the new program must be as runnable as the one it replaces.
    auto file = std::make_unique<platform::NewFile>(side_path, request_.permissions);
    if (!file->open()) {
        qCWarning(LogUpdate) << "download file not opened:" << side_path << file->error();
        return {false, QStringLiteral("the file could not be opened: ") + file->error()};
    }
    file_ = file.get();

    // The address goes to the library as UTF-8, which is how this system
    // names files and hosts (characters outside ASCII must be percent-encoded
    // anyway).
    const QByteArray url = request_.address.toUtf8();
    bool transferred = false;
    QString transfer_error;
    {
        framework::FileTransfer transfer;
        transfer.set_address(url);
        if (request_.proxy)
            transfer.set_proxy(request_.proxy->address, request_.proxy->user,
                               request_.proxy->password);
        else
            transfer.set_proxy(QString(), QString(), QString());
        transfer.set_progress_receiver(
            [this](qint64 total, qint64 received) { return on_progress(total, received); });
        // A body that is not the new program never reaches the side file: an
        // error page ends the transfer, a redirect's note is read past (the
        // address it points to is known at its end).
        transfer.set_data_receiver(
            [this, &transfer](const char* bytes, size_t size, size_t count) -> size_t {
                if (response_accepted(transfer)) return on_data(bytes, size, count);
                return refused_status_ >= 300 && refused_status_ < 400 ? size * count : 0;
            });
        // The silence limit counts from the start; connecting is bounded by
        // it too, whether or not progress is reported meanwhile.
        transfer.set_connect_time_limit(kDownloadSilenceLimit.count());
        transferred = transfer.perform();
        // A response without a body reaches no receiver.
        if (transferred && !response_accepted(transfer)) transferred = false;
        const long proxy_status = transfer.proxy_status();
        transfer_error = stopped_               ? QStringLiteral("stopped")
                         : refused_status_ != 0 ? refusal(transfer)
                         : proxy_status >= 300
                             ? QStringLiteral("the proxy answered ") + QString::number(proxy_status)
                             : transfer.error_text();
    }

    file_ = nullptr;
    const bool written = !write_failed_ && transferred;
    const bool closed = written && file->commit();
    if (written && !closed)
        qCWarning(LogUpdate) << "download file not committed:" << side_path << file->error();
    // A server that announces no length never lets the progress reach 100:
    // the transfer's own end is what says the file is complete.
    const bool ok =
        transferred && written && closed &&
        new_program_verified(side_path, request_.md5, request_.signature, request_.public_key);
    if (!ok) {
        const QString failure = !transferred ? transfer_error
                                : !written || !closed
                                    ? QStringLiteral("the file could not be written")
                                    : QStringLiteral("the new program does not verify");
        qCWarning(LogUpdate).nospace()
            << "download failed: " << request_.address << ": " << failure << through;
        if (closed) platform::RemoveFile(side_path);
        return {false, failure};
    }
    show_position(100);
    return {true, QString()};
}
