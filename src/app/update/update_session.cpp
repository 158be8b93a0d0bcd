/*
 * Ties one offered update to the download that fetches it and to the calls that end the process.
 * download_request gathers the manifest's values, the proxy and the file paths into one request;
 * download runs it on the calling thread and copies each reported position into the atomic
 * progress_, which other threads may read. The result is returned and not stored: result_ changes
 * only through set_result.
 */
#include "app/update/update_session.h"

#include <utility>

#include "app/update/update_handover.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/environment_settings.h"

UpdateEnds UpdateEnds::OfThisProcess() {
    UpdateEnds ends;
    ends.hand_over = [](const UpdateFiles& files) { RunHandover(files.program, files.old); };
    ends.remove_program = [](const UpdateFiles& files) { RunSelfDelete(files.program, files.old); };
    ends.end_process = [] { platform::EndProcessNow(0); };
    return ends;
}

UpdateSession::UpdateSession(UpdateManifestRecord manifest, UpdateFiles files, QString public_key,
                             UpdateEnds ends)
    : manifest_(std::move(manifest)),
      files_(std::move(files)),
      public_key_(std::move(public_key)),
      ends_(std::move(ends)) {}

NewProgramRequest UpdateSession::download_request() const {
    NewProgramRequest request;
    // Trimmed before use, so that the proxy is chosen for the same text the transfer fetches.
    request.address = manifest_.download_url.trimmed();
    request.proxy = ProgramProxyFor(request.address, environment_settings::Proxy());
    request.side_path = files_.side;
    request.permissions = platform::FileMode(files_.program);
    // The digest only shows that the transfer is whole; the signature, which
    // a program built with a key asks for, shows that the chain made it.
    request.md5 = manifest_.md5;
    request.signature = manifest_.signature;
    request.public_key = public_key_;
    return request;
}

NewProgramResult UpdateSession::download(const std::function<void(int)>& show_progress) {
    // Back to -1, so that a further download does not begin with the last one's position.
    progress_ = -1;
    NewProgramDownload transfer(download_request(), [this, &show_progress](int position) {
        progress_ = position;
        if (show_progress) show_progress(position);
    });
    return transfer.run();
}
