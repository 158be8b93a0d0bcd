#pragma once
// The download of the new program: the transfer into a side file beside the
// program, its progress and the check against the manifest's digest. All of
// it runs on the download thread.

#include <QFileDevice>
#include <QString>
#include <chrono>
#include <functional>

class QFile;

/// Program-wide state of the one update download. The texts and the progress
/// hand-over are written on the UI thread before the download thread starts
/// and only read after that; the rest belongs to the download thread.
struct UpdateStateRecord {
    /// The program file name when the update started; also the name the
    /// shortcuts point at.
    QString saved_file_name;
    /// Receives the progress bar's new position (0 … 32767) whenever it
    /// changes; called on the download thread.
    std::function<void(int)> show_progress;

    // Download thread only.
    /// The side file being written; nullptr when no download is open.
    QFile* download_file = nullptr;
    /// A block could not be written; the transfer is ended at once.
    bool write_failed = false;
    /// The position last handed to show_progress (-1: none yet).
    int shown_position = -1;
    /// Bytes received when the last of them arrived, and when that was.
    qint64 last_received = 0;
    std::chrono::steady_clock::time_point last_arrival;
};

/// A download during which no byte arrives for this long has failed: a server
/// that stops sending must not keep the update window waiting for good.
constexpr std::chrono::milliseconds kDownloadSilenceLimit{30000};

extern UpdateStateRecord UpdateState;

/// The side file the new program is downloaded into, beside the program:
/// "r27-desktop" downloads into "r27-desktop.download".
QString side_file_name(const QString& program_file_name);

/// The name under which the old program waits to be removed: "更新程序".
QString OldProgramName();

/// Removes what an interrupted update may have left beside the program: the
/// side file and the old program, unless the running program itself has one
/// of those names.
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

/// The transfer's data receiver: appends the block to UpdateState.download_file
/// and returns size × count; returns 0 (which ends the transfer) when the
/// block could not be written.
size_t on_download_data(const char* bytes, size_t size, size_t count);

/// The transfer's progress receiver (download totals): hands the new position
/// to UpdateState.show_progress when it changed, 100 once received reaches a
/// known total. Returns 0 (go on), or 1 (which ends the transfer) once no byte
/// has arrived for kDownloadSilenceLimit.
int on_download_progress(qint64 total, qint64 received);

/// Downloads address into side_path on the calling thread and checks it. The
/// side file is created anew with permissions (any older file of that name is
/// replaced). True when the transfer ended successfully, every block was
/// written and the file's digest matches md5 and, when public_key is given,
/// carries signature (new_program_verified); then the side file holds the
/// new program. On false the side file has been removed.
bool download_new_program(const QString& address, const QString& side_path,
                          QFileDevice::Permissions permissions, const QString& md5,
                          const QString& signature = QString(),
                          const QString& public_key = QString());
