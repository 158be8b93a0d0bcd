#pragma once
// Ed25519 signatures of release files for the update manifest, made with the
// chain's private key. Shared by the release tool and the simulator.

#include <string>

namespace release_signing {

/// The Base64 (with padding, 88 characters) of the 64-byte Ed25519 signature
/// of bytes, made with the private key in the PEM file key_path. Empty on
/// failure, with the reason in *error: the key file cannot be read, does not
/// hold a private key, or holds one of another algorithm.
std::string SignBytes(const std::string& key_path, const std::string& bytes, std::string* error);

/// The manifest line that carries signature: "【签名】" signature "【/签名】".
std::string SignatureLine(const std::string& signature);

}  // namespace release_signing
