#include "register/core/RegistrationMessage.h"

#include "tamblik32/Tamblik32.h"

#include <cstring>

namespace reg {

namespace {

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string EncryptCardField(std::string_view value, const char* cipher_key) {
    value = UpToNul(value);
    // The value is followed by zero bytes up to a whole number of groups, so
    // the last group always carries at least one zero: the decoder's end mark.
    const std::size_t groups = (value.size() + 3) / 3;
    std::string work(groups * 3 + 1, '\0');
    value.copy(work.data(), value.size());

    EncryptSubstitutionBlock(work.data(), std::strlen(work.c_str()), cipher_key);
    EncryptXORBlock(work.data(), std::strlen(work.c_str()), cipher_key);
    EncryptTranspositionBlock(work.data(), std::strlen(work.c_str()), cipher_key);

    std::string encoded(groups * 4 + 1, '\0');
    for (std::size_t i = 0; i < groups; ++i) Binary3toASCII4(work.data() + 3 * i, encoded.data() + 4 * i);
    encoded.resize(groups * 4);
    return encoded;
}

std::string DecryptCardField(std::string_view encoded, const char* cipher_key) {
    encoded = UpToNul(encoded);
    // One group more than the text holds: it reads the NULs after the text.
    const std::size_t groups = (encoded.size() + 4) / 4;
    std::string text(groups * 4, '\0');
    encoded.copy(text.data(), encoded.size());
    std::string work(groups * 3 + 1, '\0');
    for (std::size_t i = 0; i < groups; ++i) ASCII4toBinary3(text.data() + 4 * i, work.data() + 3 * i);

    EncryptTranspositionBlock(work.data(), std::strlen(work.c_str()), cipher_key);
    EncryptXORBlock(work.data(), std::strlen(work.c_str()), cipher_key);
    EncryptSubstitutionBlock(work.data(), std::strlen(work.c_str()), cipher_key);
    work.resize(std::strlen(work.c_str()));
    return work;
}

const char* ProcessorName(int processorType) {
    switch (processorType) {
        case 386: return "i386";
        case 486: return "i486";
        case 586: return "i586";
        case 21064: return "ALPHA 21064";
        default: return "UNKNOWN";
    }
}

}  // namespace reg
