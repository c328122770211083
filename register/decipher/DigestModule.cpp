// The digest module: SHA-256 by OpenSSL, for the key of a mail without
// Message-ID.
#include "register/decipher/DecipherModules.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace decipher {

namespace {

std::string OpensslSha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        // Only an allocation failure inside the library gets here.
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace

}  // namespace decipher

REGISTER_DECIPHER_MODULE(digest, DigestModule) {
    static const decipher::DigestModule table{decipher::kModuleInterface, &decipher::OpensslSha256Hex};
    return &table;
}
