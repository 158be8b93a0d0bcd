/*
 * Loads a PEM private key, accepts it only if it is Ed25519, signs the given bytes through OpenSSL
 * and returns the signature as Base64 text. A failure while loading or signing sets the error text
 * and yields an empty string, so callers test the result for emptiness. The wrapping into a
 * manifest line is a separate step that does not check its input.
 */
#include "signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace release_signing {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> ReadPrivateKey(const std::string& key_path, std::string* error) {
    std::FILE* file = std::fopen(key_path.c_str(), "rb");
    if (!file) {
        *error = "cannot read the key file " + key_path;
        return nullptr;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (!key) {
        *error = key_path + " holds no PEM private key";
        return nullptr;
    }
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        *error = key_path + " holds no Ed25519 key (openssl genpkey -algorithm ed25519)";
        return nullptr;
    }
    return key;
}

}  // namespace

std::string SignBytes(const std::string& key_path, const std::string& bytes, std::string* error) {
    const auto key = ReadPrivateKey(key_path, error);
    if (!key) return std::string();
    // Ed25519 signs the message itself in one pass (no digest named, no
    // streaming), which is what "openssl pkeyutl -sign -rawin" does too.
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
    // comparison after signing.
    size_t length = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        length != sizeof signature) {
        *error = "signing failed";
        return std::string();
    }
    // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a NUL: 4 * (66 /
    // 3) + 1 = 89 for 64 bytes. Its return value, 88, leaves the NUL out.
    std::vector<unsigned char> text(4 * ((sizeof signature + 2) / 3) + 1);
    const int written = EVP_EncodeBlock(text.data(), signature, sizeof signature);
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(written));
}

std::string SignatureLine(const std::string& signature) {
    return "【签名】" + signature + "【/签名】";
}

}  // namespace release_signing
