/*
 * Wraps one libcurl easy handle: the setters store options on it, perform() runs the transfer and
 * blocks, and the status queries read what the handle recorded. Received bytes and progress reach
 * the caller's function objects through two static callbacks, which get the address of a member as
 * their untyped pointer. Options stay on the handle from one perform() to the next. Without a
 * handle the setters give false, perform() fails and the queries give 0 or empty.
 */
#include "framework/file_transfer.h"

#include <curl/curl.h>

#include <utility>

#include "platform/network_library.h"

namespace framework {

namespace {

// The returned count goes straight back to the library: for a block of 1 × 4096, anything but 4096
// ends the transfer with a write error.
size_t OnData(char* bytes, size_t size, size_t count, void* receiver) {
    return (*static_cast<FileTransfer::DataReceiver*>(receiver))(bytes, size, count);
}

int OnProgress(void* receiver, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    return (*static_cast<FileTransfer::ProgressReceiver*>(receiver))(total, received);
}

}  // namespace

// The comma operator sets the library up before the handle is asked for, as libcurl's global state
// must exist first.
FileTransfer::FileTransfer() : handle_((platform::InitNetworkLibrary(), curl_easy_init())) {}

FileTransfer::~FileTransfer() {
    if (handle_) curl_easy_cleanup(handle_);
}

bool FileTransfer::set_address(const QByteArray& address) {
    platform::UseSystemCaStore(handle_);
    return handle_ && curl_easy_setopt(handle_, CURLOPT_URL, address.constData()) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
}

bool FileTransfer::set_proxy(const QString& address, const QString& user, const QString& password) {
    if (!handle_) return false;
    via_proxy_ = !address.isEmpty();
    // The library copies the texts.
    const QByteArray proxy = address.toUtf8();
    bool ok = curl_easy_setopt(handle_, CURLOPT_PROXY, proxy.constData()) == CURLE_OK &&
              curl_easy_setopt(handle_, CURLOPT_NOPROXY, "") == CURLE_OK;
    if (ok && via_proxy_ && !user.isEmpty()) {
        // User and password go in as separate options, so a colon in the user name is not taken
        // for the separator.
        ok = curl_easy_setopt(handle_, CURLOPT_PROXYUSERNAME, user.toUtf8().constData()) ==
                 CURLE_OK &&
             curl_easy_setopt(handle_, CURLOPT_PROXYPASSWORD, password.toUtf8().constData()) ==
                 CURLE_OK &&
             curl_easy_setopt(handle_, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC)) == CURLE_OK;
    }
    return ok;
}

bool FileTransfer::set_connect_time_limit(qint64 milliseconds) {
    return handle_ && curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS,
                                       static_cast<long>(milliseconds)) == CURLE_OK;
}

bool FileTransfer::set_data_receiver(DataReceiver receiver) {
    if (!handle_) return false;
    data_receiver_ = std::move(receiver);
    // The library keeps only a pointer to the member, which stays good because the object cannot
    // be copied or moved.
    return curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &OnData) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_WRITEDATA, static_cast<void*>(&data_receiver_)) ==
               CURLE_OK;
}

bool FileTransfer::set_progress_receiver(ProgressReceiver receiver) {
    if (!handle_) return false;
    progress_receiver_ = std::move(receiver);
    // Progress reports are off by default; without this 0 the callback would not be called.
    return curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &OnProgress) == CURLE_OK &&
           curl_easy_setopt(handle_, CURLOPT_XFERINFODATA,
                            static_cast<void*>(&progress_receiver_)) == CURLE_OK;
}

bool FileTransfer::perform() {
    // Emptied first, since the library may fail without writing details, and an earlier failure's
    // text would then be appended.
    error_buffer_[0] = 0;
    if (handle_) curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_buffer_);
    const CURLcode result = handle_ ? curl_easy_perform(handle_) : CURLE_FAILED_INIT;
    if (handle_) curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    error_text_ = result == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(result));
    if (result != CURLE_OK && error_buffer_[0] && !via_proxy_)
        error_text_ += QStringLiteral(": ") + QString::fromUtf8(error_buffer_);
    return result == CURLE_OK;
}

long FileTransfer::response_status() const {
    long status = 0;
    if (handle_) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

QByteArray FileTransfer::redirect_address() const {
    char* address = nullptr;
    if (handle_) curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &address);
    // The text belongs to the handle, so it is copied before being returned.
    return address ? QByteArray(address) : QByteArray();
}

// Stays 0 for plain http through a proxy, which needs no tunnel.
long FileTransfer::proxy_status() const {
    long status = 0;
    if (handle_) curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &status);
    return status;
}

}  // namespace framework
