#pragma once
// The optional Ed25519 signature (RFC 8032) of a downloaded program, checked
// against the key the program was built with.

#include <QString>

/// How the signature check of a downloaded program ended.
enum class SignatureCheck {
    kVerified,
    /// The manifest carries no signature (or an empty one).
    kMissing,
    /// The signature is not the Base64 of 64 bytes.
    kMalformed,
    /// The key the program was built with is not the Base64 of 32 bytes.
    kBadKey,
    /// The downloaded file cannot be read.
    kUnreadable,
    /// The signature was not made over these bytes with this key.
    kMismatch,
};

/// Checks that signature is the Ed25519 signature of all the bytes of the file
/// at path, made with the private half of public_key.
/// signature: the manifest's field, the Base64 of 64 bytes; blanks around it
/// are ignored (" c2ln…Zw==\r\n"), anything else that is not Base64 (inner
/// line breaks included) is malformed. public_key: the Base64 of the raw
/// 32-byte public key.
SignatureCheck check_signature(const QString& path, const QString& signature,
                               const QString& public_key);

/// A short description of result for the log.
const char* SignatureCheckText(SignatureCheck result);

/// The checks the downloaded file at path must pass before it may replace the
/// running program: its MD5 digest must equal md5 (see digest_matches) and,
/// when public_key is not empty, signature must verify (see check_signature).
/// Both read the whole file; they run side by side, so that the two together
/// take about as long as the digest alone.
bool new_program_verified(const QString& path, const QString& md5, const QString& signature,
                          const QString& public_key);
