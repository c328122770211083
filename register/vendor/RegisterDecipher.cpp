// register-decipher: prints a received registration mail with the card
// number, expiry date and name on card deciphered.
//
//   register-decipher [--config FILE | --key-file FILE] [MAILFILE]
//
// The key is the first line of --key-file, or [Information] CipherKey of
// --config; without either, the environment variable REGISTER_CIPHER_KEY, or
// else CipherKey of ./register.dat, whose default is the built-in key. The
// key is never taken from the command line itself, where other users of the
// machine could read it.
#include "register/core/FixedText.h"
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "tamblik32/Tamblik32.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 3> kCardLabels = {
    "CC Number ---------> ",
    "Expiration Date ---> ",
    "Name on Card ------> ",
};

int Usage() {
    std::cerr << "usage: register-decipher [--config FILE | --key-file FILE] [MAILFILE]\n"
                 "Reads the mail from MAILFILE or standard input and prints it with the card fields deciphered.\n"
                 "Key: the first line of --key-file, or CipherKey in --config; without either,\n"
                 "$REGISTER_CIPHER_KEY, else CipherKey in ./register.dat, else the built-in key.\n";
    return 2;
}

// The key buffer holds 255 characters, as the registration program's does.
std::string AsKey(std::string_view text) { return std::string(reg::CutToCharacters(text, reg::kProfileBufferSize - 1)); }

std::optional<std::string> ReadKeyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return AsKey(line);
}

// Whether `text` is a whole number of groups that the encoding itself produces.
bool IsEncodedValue(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        char bytes[3];
        char again[5];
        ASCII4toBinary3(text.data() + i, bytes);
        Binary3toASCII4(bytes, again);
        if (text.substr(i, 4) != std::string_view(again, 4)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> configPath;
    std::optional<std::string> keyFile;
    std::optional<std::string> mailPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--config" || arg == "--key-file") && i + 1 < argc) {
            (arg == "--config" ? configPath : keyFile) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg.front() == '-' && arg != "-") {
            return Usage();
        } else if (!mailPath) {
            mailPath = std::string(arg);
        } else {
            return Usage();
        }
    }
    if (configPath && keyFile) return Usage();

    std::string key;
    if (keyFile) {
        const auto fromFile = ReadKeyFile(*keyFile);
        if (!fromFile || fromFile->empty()) {
            std::cerr << "register-decipher: cannot read a key from " << *keyFile << "\n";
            return 2;
        }
        key = *fromFile;
    } else if (const char* fromEnvironment = std::getenv("REGISTER_CIPHER_KEY");
               !configPath && fromEnvironment != nullptr && *fromEnvironment != '\0') {
        key = AsKey(fromEnvironment);
    } else {
        const std::string path = configPath ? *configPath : std::string(reg::kConfigFileName);
        if (configPath && !std::ifstream(path)) {
            std::cerr << "register-decipher: cannot read " << path << "\n";
            return 2;
        }
        key = reg::ReadCipherKey(path);
    }

    std::string mail;
    if (mailPath && *mailPath != "-") {
        std::ifstream in(*mailPath, std::ios::binary);
        if (!in) {
            std::cerr << "register-decipher: cannot read " << *mailPath << "\n";
            return 2;
        }
        mail.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        mail.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }

    int status = 0;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < mail.size()) {
        ++lineNumber;
        std::size_t end = mail.find('\n', pos);
        end = end == std::string::npos ? mail.size() : end + 1;
        std::string_view line(mail.data() + pos, end - pos);
        pos = end;
        // Mail stores may turn CR LF into LF; keep whichever ending the line has.
        std::size_t bodyLength = line.size();
        if (bodyLength > 0 && line[bodyLength - 1] == '\n') --bodyLength;
        if (bodyLength > 0 && line[bodyLength - 1] == '\r') --bodyLength;
        const std::string_view body = line.substr(0, bodyLength);
        const std::string_view ending = line.substr(bodyLength);

        bool done = false;
        for (const std::string_view label : kCardLabels) {
            if (!body.starts_with(label)) continue;
            const std::string_view value = body.substr(label.size());
            if (!IsEncodedValue(value)) {
                std::cerr << "register-decipher: line " << lineNumber << ": not an enciphered card value\n";
                status = 1;
                break;
            }
            std::cout << label << reg::DecryptCardField(value, key.c_str()) << ending;
            done = true;
            break;
        }
        if (!done) std::cout << line;
    }
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "register-decipher: writing the output failed\n";
        return 2;
    }
    return status;
}
