// The release step's signing tool: prints the manifest line that carries the
// Ed25519 signature of a new program file.
//
//   r27-sign KEY.pem FILE
//
// KEY.pem is the chain's private key (openssl genpkey -algorithm ed25519).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "signing.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: r27-sign KEY.pem FILE\n";
        return 2;
    }
    // A folder opens like a file here and would read as no bytes at all.
    std::error_code no_throw;
    std::ifstream in(argv[2], std::ios::binary);
    if (!std::filesystem::is_regular_file(argv[2], no_throw) || !in) {
        std::cerr << "r27-sign: cannot read " << argv[2] << "\n";
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::cerr << "r27-sign: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string error;
    const std::string signature = release_signing::SignBytes(argv[1], bytes, &error);
    if (signature.empty()) {
        std::cerr << "r27-sign: " << error << "\n";
        return 1;
    }
    std::cout << release_signing::SignatureLine(signature) << "\n";
    return 0;
}
