#pragma once
// SHA-256 of a byte string (OpenSSL's libcrypto, in the digest module), as
// 64 lower-case hex digits: how the ledger knows a mail that carries no
// Message-ID.

#include <string>
#include <string_view>

namespace decipher {

std::string Sha256Hex(std::string_view bytes);

}  // namespace decipher
