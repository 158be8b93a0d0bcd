/*
 * Decides whether a downloaded file counts as the new program. new_program_verified is the way in:
 * with an empty public key the MD5 digest alone decides, otherwise a second thread computes the
 * digest while check_signature runs on the calling thread, and both must pass. check_signature
 * decodes the key and the signature before it opens the file, and its SignatureCheck is put into
 * words for the log by SignatureCheckText.
 */
#include "app/update/update_signature.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QFile>
#include <future>
#include <memory>
#include <optional>

#include "app/update/log.h"
#include "app/update/update_download.h"
#include "platform/files.h"

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

/// The bytes of strict Base64 text of exactly size bytes; nothing otherwise.
/// QByteArray's lenient decoding would skip the invalid characters of
/// "ab!cd" and decode the rest.
std::optional<QByteArray> DecodeBase64(const QString& text, qsizetype size) {
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) return std::nullopt;  // toLatin1 would turn it into '?'
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Valid Base64 of another length is refused too: 44 characters ending in one "=" give the 32
    // bytes of a key, 88 ending in "==" the 64 of a signature.
    if (!decoded || decoded.decoded.size() != size) return std::nullopt;
    return decoded.decoded;
}

}  // namespace

SignatureCheck check_signature(const QString& path, const QString& signature,
                               const QString& public_key) {
    // The key comes first, so a bad key is reported even when the signature is missing as well.
    // Unlike the signature it is not trimmed: a trailing line break gives kBadKey.
    const std::optional<QByteArray> key_bytes = DecodeBase64(public_key, 32);
    if (!key_bytes) return SignatureCheck::kBadKey;
    const QString text = signature.trimmed();
    if (text.isEmpty()) return SignatureCheck::kMissing;
    const std::optional<QByteArray> signature_bytes = DecodeBase64(text, 64);
    if (!signature_bytes) return SignatureCheck::kMalformed;

    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key_bytes->constData()),
        static_cast<size_t>(key_bytes->size())));
    if (!key) return SignatureCheck::kBadKey;

    // Ed25519 takes the whole message in one call (its hash starts with the
    // signature's first half and the public key, and OpenSSL offers no
    // streaming form): the file is mapped rather than read into a copy.
    QFile file;
    if (!platform::OpenRegularFile(path, file)) return SignatureCheck::kUnreadable;
    const qint64 size = file.size();
    // An empty file has nothing to map: bytes then points at this one byte, and the length passed
    // on stays 0.
    static const unsigned char kNoBytes = 0;
    const unsigned char* bytes = &kNoBytes;
    if (size > 0) {
        // The mapping ends when file closes, so file must stay open until the verify call has
        // returned.
        bytes = file.map(0, size);
        if (!bytes) return SignatureCheck::kUnreadable;
    }
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL refuses a digest
    // named here.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return SignatureCheck::kMismatch;
    const int verified = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char*>(signature_bytes->constData()),
        static_cast<size_t>(signature_bytes->size()), bytes, static_cast<size_t>(size));
    // Only 1 means verified; 0 and negative error values both become kMismatch.
    return verified == 1 ? SignatureCheck::kVerified : SignatureCheck::kMismatch;
}

bool new_program_verified(const QString& path, const QString& md5, const QString& signature,
                          const QString& public_key) {
    if (public_key.isEmpty()) {
        if (digest_matches(path, md5)) return true;
        qCWarning(LogUpdate) << "the digest does not match";
        return false;
    }
    // The async policy starts the digest at once; the default one could put it off until get(),
    // after the signature check.
    std::future<bool> digest =
        std::async(std::launch::async, [&path, &md5] { return digest_matches(path, md5); });
    const SignatureCheck check = check_signature(path, signature, public_key);
    // Both checks are waited for: the digest's thread reads path and md5.
    const bool digest_matched = digest.get();
    // The two failures are logged separately, so a file that fails both checks leaves two
    // warnings.
    if (!digest_matched) qCWarning(LogUpdate) << "the digest does not match";
    if (check != SignatureCheck::kVerified) qCWarning(LogUpdate) << SignatureCheckText(check);
    return digest_matched && check == SignatureCheck::kVerified;
}

const char* SignatureCheckText(SignatureCheck result) {
    switch (result) {
    case SignatureCheck::kVerified:
        return "the signature verifies";
    case SignatureCheck::kMissing:
        return "the manifest carries no signature";
    case SignatureCheck::kMalformed:
        return "the manifest's signature is not the Base64 of 64 bytes";
    case SignatureCheck::kBadKey:
        return "the program's update key is not the Base64 of 32 bytes";
    case SignatureCheck::kUnreadable:
        return "the downloaded program cannot be read";
    case SignatureCheck::kMismatch:
        return "the signature does not match the downloaded program";
    }
    return "unknown";
}
