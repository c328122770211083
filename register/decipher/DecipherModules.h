#pragma once
// The parts of register-decipher that need a large library live in shared
// modules installed beside the program, and a run loads only those it needs:
// the wizard's own mails into an SQLite ledger or a CSV table load none, so
// the program starts small and its libraries' pages are not paid for on
// every run. Modules are looked up only in the program's own install (next
// to the executable's real path), never in the current folder or a folder an
// environment variable names, so what a run loads is what was installed.
//
//   mime      GMime: MIME parts, transfer encodings, other character sets,
//             encoded words in header fields
//   digest    OpenSSL: the SHA-256 key of a mail without Message-ID
//   imap      libcurl: IMAP mailboxes over TLS
//   postgres  libpq: ledgers in PostgreSQL

#include "register/decipher/ImapMailbox.h"
#include "register/decipher/MailText.h"
#include "register/decipher/RegistrationLedger.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace decipher {

// Changes whenever a table below changes, so a module of another build is
// refused rather than called through the wrong table.
inline constexpr int kModuleInterface = 1;

struct MimeModule {
    int interface = kModuleInterface;
    // DecodeBody for any mail, by GMime.
    std::optional<DecodedBody> (*decodeBody)(const MailParts& mail, std::string& error);
    // UTF-8 text with its RFC 2047 encoded words decoded, as UTF-8.
    std::string (*decodeEncodedWords)(const std::string& text);
};

struct DigestModule {
    int interface = kModuleInterface;
    std::string (*sha256Hex)(std::string_view bytes);
};

struct ImapModule {
    int interface = kModuleInterface;
    std::unique_ptr<ImapMailbox> (*open)(const ImapOptions& options, std::string& error);
};

struct PostgresModule {
    int interface = kModuleInterface;
    std::unique_ptr<RegistrationLedger> (*open)(const std::string& conninfo, bool forImport, std::string& error);
};

// A module the run needs cannot be loaded: the install is incomplete. What()
// says which file and why; the run can only end.
class ModuleMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each module, loaded on first use and kept until the program ends. The
// first two throw ModuleMissing; the others return null and say why in
// `error`, as their callers already stop on an error there.
const MimeModule& Mime();
const DigestModule& Digest();
const ImapModule* Imap(std::string& error);
const PostgresModule* Postgres(std::string& error);

}  // namespace decipher

// How a module names its table: register_decipher_module_<name>.
#define REGISTER_DECIPHER_MODULE(name, Table)                                                  \
    extern "C" __attribute__((visibility("default"))) const decipher::Table* register_decipher_module_##name()
