#pragma once
// The network transfer object: one transfer handle of the network library,
// its named options and the transfer itself, run on whichever thread calls
// perform().

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <functional>

namespace framework {

/// One transfer over one handle of the network library, created without
/// options. Not copyable; the handle is released when the object ends. The
/// library is set up for the process when the first object is made.
class FileTransfer {
public:
    /// Takes a block of size × count received bytes; returns how many it took.
    /// Any other number than size × count ends the transfer as failed.
    using DataReceiver = std::function<size_t(const char* bytes, size_t size, size_t count)>;
    /// Told the expected total (0 while unknown) and the bytes received so
    /// far, repeatedly during the transfer; a result other than 0 ends it.
    using ProgressReceiver = std::function<int(qint64 total, qint64 received)>;

    FileTransfer();
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    /// False when the library could not create a handle; every call then fails.
    bool valid() const { return handle_ != nullptr; }

    /// The address to fetch, as the library takes it: bytes as given, so
    /// characters outside ASCII must already be percent-encoded or in the
    /// encoding the server expects. Only http and https are spoken (any
    /// other scheme fails the transfer). Redirects are not followed.
    bool set_address(const QByteArray& address);
    /// The proxy to go through, "scheme://host:port", with Basic
    /// authentication when user is not empty; empty: a direct connection,
    /// whatever the environment says. Without a call, the library reads the
    /// environment's proxy variables.
    bool set_proxy(const QString& address, const QString& user, const QString& password);
    /// The longest the library may take to find the server and connect
    /// (the library's own default is five minutes).
    bool set_connect_time_limit(qint64 milliseconds);
    /// Where the received bytes go (without one, the library writes them to
    /// standard output).
    bool set_data_receiver(DataReceiver receiver);
    /// Turns progress reports on and sends them to receiver.
    bool set_progress_receiver(ProgressReceiver receiver);

    /// Performs the transfer on the calling thread and returns when it ended:
    /// true when it completed.
    bool perform();
    /// The library's reason for the last failed perform(), with its details
    /// (a certificate's fault, say) unless a proxy is used, whose address
    /// the details may quote; empty after one that completed.
    QString error_text() const { return error_text_; }
    /// The status of the response (0 before its status line has come); may
    /// be asked from inside the receivers.
    long response_status() const;
    /// The address a redirect points to (empty when the response is none).
    QByteArray redirect_address() const;
    /// The status a proxy answered a tunnel's CONNECT with (0: none).
    long proxy_status() const;

private:
    void* handle_;
    DataReceiver data_receiver_;
    ProgressReceiver progress_receiver_;
    QString error_text_;
    bool via_proxy_ = false;
    char error_buffer_[256] = {};
};

}  // namespace framework
