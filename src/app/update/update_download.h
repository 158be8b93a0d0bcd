#pragma once
// The download of the new program: the transfer into a side file beside the
// program, its progress and the check against the manifest's digest. The
// download runs on the thread that asks for it (the update window's worker).

#include <QFileDevice>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

#include "net/program_proxy.h"

namespace platform {
class NewFile;
}

namespace framework {
class FileTransfer;
}

/// A download during which no byte arrives for this long has failed: a server
/// that stops sending must not keep the update window waiting for good.
constexpr std::chrono::milliseconds kDownloadSilenceLimit{30000};

/// The side file the new program is downloaded into, beside the program:
/// "r27-desktop" downloads into "r27-desktop.download".
QString side_file_name(const QString& program_file_name);

/// The name under which the old program waits to be removed: "更新程序".
QString OldProgramName();

/// The files of one update.
struct UpdateFiles {
    /// The program the new one is to replace; empty when the program does not
    /// know its own path (and so cannot tell which files are its own).
    QString program;
    /// The side file the new program is downloaded into.
    QString side;
    /// Where the old program waits to be removed after the hand-over.
    QString old;

    /// The running program's: its own file, and beside it its side file and
    /// OldProgramName(); all empty when it does not know its own path.
    static UpdateFiles OfThisProgram();

    /// Removes what an interrupted update may have left: the side file and
    /// the old program, unless program itself has one of those names.
    void remove_leftovers() const;
};

/// Removes what an interrupted update may have left beside the running
/// program (UpdateFiles::OfThisProgram().remove_leftovers()).
void remove_update_leftovers();

/// Position of the progress bar for received of total bytes: the integer part
/// of received ÷ total × 100, limited to 0 … 32767 (375 of 1000 gives 37, not
/// 38); 0 while total is 0 (length not known).
int download_percent(qint64 total, qint64 received);

/// True when the file's MD5 digest over all its bytes equals md5: 32
/// hexadecimal digits in either letter case, blanks around them ignored
/// (" 9E107D9D372BB6826BD81D3542A419D6\r\n" is accepted). An empty or
/// malformed md5, or a file that cannot be read, never matches.
bool digest_matches(const QString& path, const QString& md5);

/// What one download of the new program is told: where it comes from, where
/// it goes and what it must turn out to be. Every option of a download is
/// given here.
struct NewProgramRequest {
    /// The manifest's download address; only http and https are fetched.
    QString address;
    /// The proxy the download goes through; nullopt: a direct connection.
    std::optional<ProxyServer> proxy;
    /// The side file the new program is written into.
    QString side_path;
    /// The side file's permissions: those of the program it is to replace.
    QFileDevice::Permissions permissions;
    /// The manifest's digest of the new program.
    QString md5;
    /// The manifest's signature, and the key it must verify with; an empty
    /// key asks for no signature.
    QString signature;
    QString public_key;
};

/// How a download of the new program ended.
struct NewProgramResult {
    /// The side file holds the new program, whole and verified.
    bool verified = false;
    /// Why not, as the log says it; empty when verified.
    QString failure;
};

/// One download of the new program, on the thread that runs it. The
/// transfer's receivers reach it through their user data: nothing of it is
/// shared with another download.
class NewProgramDownload {
public:
    /// show_progress receives the progress bar's new position (0 … 32767)
    /// whenever it changes; it is called on the thread that runs the download.
    explicit NewProgramDownload(NewProgramRequest request,
                                std::function<void(int)> show_progress = {});
    NewProgramDownload(const NewProgramDownload&) = delete;
    NewProgramDownload& operator=(const NewProgramDownload&) = delete;

    /// Downloads the request's address into its side file on the calling
    /// thread and checks it. An address of another scheme than http or https
    /// fails at once, before any file is touched. The side file is created
    /// anew with the request's permissions (any older file of that name is
    /// replaced). A response other than 200 (a redirect, which is not
    /// followed, included) fails the download as soon as its head is known,
    /// its status or redirect said as the failure. Verified when the
    /// transfer ended successfully, every block was written and the
    /// file's digest matches md5 and, when a public key is given, carries the
    /// signature (new_program_verified); then the side file holds the new
    /// program. Otherwise the side file has been removed. A stop requested on
    /// the calling thread's stop token (platform::ThreadStopToken) ends the
    /// transfer, failed, at its next progress report. Run once.
    NewProgramResult run();

private:
    /// The transfer's data receiver: appends the block to the side file and
    /// returns size × count; returns 0 (which ends the transfer) when the
    /// block could not be written.
    size_t on_data(const char* bytes, size_t size, size_t count);
    /// The transfer's progress receiver (download totals): hands the new
    /// position to show_progress when it changed, 100 once received reaches a
    /// known total. Returns 0 (go on), or 1 (which ends the transfer) once no
    /// byte has arrived for kDownloadSilenceLimit or a stop was requested.
    int on_progress(qint64 total, qint64 received);
    void show_position(int position);
    /// False, the status kept as refused_status_, when the response is not
    /// the 200 whose body is the new program. Asked before the first block
    /// is written and at the transfer's end.
    bool response_accepted(const framework::FileTransfer& transfer);
    /// Why a refused response was not taken: "status 404", "redirect to …
    /// not followed".
    QString refusal(const framework::FileTransfer& transfer) const;

    const NewProgramRequest request_;
    const std::function<void(int)> show_progress_;
    std::stop_token stop_;
    /// The side file being written; nullptr when no transfer runs.
    platform::NewFile* file_ = nullptr;
    /// A block could not be written; the transfer is ended at once.
    bool write_failed_ = false;
    bool stopped_ = false;
    /// The status of a response that is not the new program; 0 while none.
    long refused_status_ = 0;
    bool response_checked_ = false;
    /// The position last handed to show_progress (-1: none yet).
    int shown_position_ = -1;
    /// Bytes received when the last of them arrived, and when that was.
    qint64 last_received_ = 0;
    std::chrono::steady_clock::time_point last_arrival_;
};
