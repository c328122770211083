/*
 * Hashes a byte string in one call to OpenSSL's EVP_Digest and spells the digest as lower-case
 * hex.
 */
#include "register/decipher/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace decipher {

std::string Sha256Hex(std::string_view bytes) {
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
        // The high nibble comes first, so a byte 0x3f gives "3f" and the 32-byte digest gives 64
        // characters.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace decipher
