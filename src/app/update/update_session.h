#pragma once
// One update as the update window runs it: the manifest it was opened with,
// the files beside the program, the download's progress and result, and what
// ends the process at the update's ends.

#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

#include "app/update/update_download.h"
#include "app/update_manifest.h"

/// What ends the process at the ends of an update. The program's own
/// (OfThisProcess) start the scripts of update_handover.h or end the process
/// at once, and none of them returns.
struct UpdateEnds {
    /// The new program is in place: hand over to it.
    std::function<void(const UpdateFiles&)> hand_over;
    /// A compulsory update was refused: the program removes itself.
    std::function<void(const UpdateFiles&)> remove_program;
    /// The update window closed during a download (the side file is gone).
    std::function<void()> end_process;

    static UpdateEnds OfThisProcess();
};

/// One offered update, from the start routine's decision to offer it to the
/// hand-over. Made on the UI thread; the download runs on another thread
/// (download()), everything else stays on the UI thread.
class UpdateSession {
public:
    /// manifest: the record the update is offered by (copied: the session
    /// never looks at the start routine's record again). public_key: the
    /// Base64 of the Ed25519 key a new program's signature must verify with;
    /// empty asks for no signature.
    UpdateSession(UpdateManifestRecord manifest, UpdateFiles files, QString public_key = QString(),
                  UpdateEnds ends = UpdateEnds::OfThisProcess());
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    const UpdateManifestRecord& manifest() const { return manifest_; }
    const UpdateFiles& files() const { return files_; }
    const UpdateEnds& ends() const { return ends_; }

    /// The download this update asks for: the manifest's address, digest and
    /// signature, the session's key, into the side file with the program's
    /// permissions as they are now.
    NewProgramRequest download_request() const;

    /// Runs one download of download_request() on the calling thread (see
    /// NewProgramDownload::run), handing each new position to show_progress
    /// there and keeping it as progress().
    NewProgramResult download(const std::function<void(int)>& show_progress);

    /// The position the download reported last; -1 before the first. Read on
    /// any thread.
    int progress() const { return progress_.load(); }

    /// The end of the last download, once the update window has taken it
    /// (UI thread); nullopt before.
    const std::optional<NewProgramResult>& result() const { return result_; }
    void set_result(NewProgramResult result) { result_ = std::move(result); }

private:
    const UpdateManifestRecord manifest_;
    const UpdateFiles files_;
    const QString public_key_;
    const UpdateEnds ends_;
    std::atomic<int> progress_{-1};
    std::optional<NewProgramResult> result_;
};
