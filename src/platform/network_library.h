#pragma once
// The process-wide set-up of the network transfer library that the HTTP
// helper and the file transfer share.

#include <QString>

namespace platform {

/// Initialises the transfer library for the whole process the first time it
/// is called (its clean-up then runs when the process exits normally); later
/// calls do nothing. Safe to call from several threads at once. Every user of
/// the library calls it before its first transfer.
void InitNetworkLibrary();

/// The certificate authorities the system trusts: a bundle file and a folder
/// of certificates, either of which may be empty.
struct CaStore {
    QString file;
    QString folder;
};

/// The store the transfer library verifies servers with: SSL_CERT_FILE and
/// SSL_CERT_DIR when either is set (as OpenSSL reads them), else the
/// library's built-in bundle and folder (on Debian /etc/ssl/certs, where
/// update-ca-certificates puts a chain's own authority).
CaStore SystemCaStore();

/// Points a transfer handle (a CURL*) at SystemCaStore() when the environment
/// names one, so that every transfer and the web engine trust the same.
void UseSystemCaStore(void* handle);

}  // namespace platform
