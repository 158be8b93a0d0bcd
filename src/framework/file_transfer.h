#pragma once
// The network transfer object: one libcurl easy handle, its options and the
// transfer itself, run on whichever thread calls perform().

#include <curl/curl.h>

namespace framework {

/// Initialises the transfer library for the whole process, once. The library
/// asks for this to happen before any other thread uses it, so call it on the
/// UI thread before starting a thread that transfers.
void InitFileTransfers();

/// One transfer over one libcurl easy handle, created without options. Not
/// copyable; the handle is released when the object ends.
class FileTransfer {
public:
    FileTransfer();
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    /// False when the library could not create a handle; every call then fails.
    bool valid() const { return handle_ != nullptr; }

    /// Sets one option as curl_easy_setopt does (the value's type must be the
    /// one the option takes: long, a C string, a pointer or a callback).
    template <typename Value>
    CURLcode set_option(CURLoption option, Value value) {
        if (!handle_) return CURLE_FAILED_INIT;
        return curl_easy_setopt(handle_, option, value);
    }

    /// Performs the transfer on the calling thread and returns when it ended:
    /// CURLE_OK when it completed, otherwise the library's error.
    CURLcode perform();

private:
    CURL* handle_;
};

}  // namespace framework
