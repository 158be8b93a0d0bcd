/*
 * Wraps one libcurl easy handle: the setters store options on it, and perform() then runs the
 * transfer, blocking its caller. During perform() libcurl calls the two plain functions below,
 * which pass each call on to the receiver held in the object.
 */
#include "framework/file_transfer.h"

#include <curl/curl.h>

#include <utility>

#include "platform/network_library.h"

namespace framework {

namespace {

size_t OnData(char* bytes, size_t size, size_t count, void* receiver) {
    return (*static_cast<FileTransfer::DataReceiver*>(receiver))(bytes, size, count);
}

// The two unnamed counters are for uploads and are dropped.
int OnProgress(void* receiver, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    return (*static_cast<FileTransfer::ProgressReceiver*>(receiver))(total, received);
}

}  // namespace

// The comma operator makes the library's set-up run before the handle is created.
FileTransfer::FileTransfer() : handle_((platform::InitNetworkLibrary(), curl_easy_init())) {}

FileTransfer::~FileTransfer() {
    if (handle_) curl_easy_cleanup(handle_);
}

bool FileTransfer::set_address(const QByteArray& address) {
    // libcurl copies the string, so address need not outlive this call.
    return handle_ && curl_easy_setopt(handle_, CURLOPT_URL, address.constData()) == CURLE_OK;
}

bool FileTransfer::set_connect_time_limit(qint64 milliseconds) {
    return handle_ && curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS,
                                       static_cast<long>(milliseconds)) == CURLE_OK;
}

bool FileTransfer::set_data_receiver(DataReceiver receiver) {
    if (!handle_) return false;
    // Stored first because libcurl keeps only a pointer to the member, which must stay valid
    // through perform().
    data_receiver_ = std::move(receiver);
    return curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &OnData) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_WRITEDATA, static_cast<void*>(&data_receiver_)) ==
               CURLE_OK;
}

bool FileTransfer::set_progress_receiver(ProgressReceiver receiver) {
    if (!handle_) return false;
    progress_receiver_ = std::move(receiver);
    // Progress calls are off by default; without this the receiver would never run.
    return curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &OnProgress) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_XFERINFODATA,
                            static_cast<void*>(&progress_receiver_)) == CURLE_OK;
}

bool FileTransfer::perform() {
    // A missing handle becomes an ordinary error code, so error_text_ is filled then too.
    const CURLcode result = handle_ ? curl_easy_perform(handle_) : CURLE_FAILED_INIT;
    error_text_ = result == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(result));
    return result == CURLE_OK;
}

}  // namespace framework
