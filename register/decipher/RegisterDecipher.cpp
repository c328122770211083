// register-decipher: prints a received registration mail with the card
// number, expiry date and name on card deciphered; or reads a whole mailbox
// into a CSV table or into the vendor's ledger of registrations.
//
//   register-decipher [--config FILE | --key-file FILE] [MAILFILE]
//   register-decipher --csv [OPTIONS] [KEY] (--maildir DIR | --mbox FILE | FILE ...)
//   register-decipher --ledger LEDGER [OPTIONS] [KEY] (--maildir DIR | --mbox FILE | FILE ...)
//   register-decipher --csv --ledger LEDGER [--all] [--mask-card] [--safe-cells]
//
// The key is the first line of --key-file, or [Information] CipherKey of
// --config; without either, the environment variable REGISTER_CIPHER_KEY, or
// else CipherKey of ./register.dat, whose default is the built-in key. The
// key is never taken from the command line itself, where other users of the
// machine could read it.
#include "register/core/FixedText.h"
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/decipher/MailSource.h"
#include "register/decipher/MailText.h"
#include "register/decipher/RegistrationLedger.h"
#include "register/decipher/RegistrationReader.h"
#include "register/decipher/RegistrationTable.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::array<std::string_view, 3> kCardLabels = {
    "CC Number ---------> ",
    "Expiration Date ---> ",
    "Name on Card ------> ",
};

constexpr char kUsage[] =
    "usage: register-decipher [--config FILE | --key-file FILE] [MAILFILE]\n"
    "       register-decipher --csv [OPTIONS] (--maildir DIR | --mbox FILE | FILE ...)\n"
    "       register-decipher --ledger LEDGER [OPTIONS] (--maildir DIR | --mbox FILE | FILE ...)\n"
    "       register-decipher --csv --ledger LEDGER [--all] [--mask-card] [--safe-cells]\n"
    "Reads the mail from MAILFILE or standard input and prints it with the card fields deciphered.\n"
    "--csv writes one row per registration mail of the mailbox to standard output (RFC 4180);\n"
    "--ledger imports them into an SQLite ledger, each mail once; a new ledger is created\n"
    "owner-only, and an existing one that group or others may open is refused;\n"
    "both together write the ledger as CSV.\n"
    "Options:\n"
    "  --all                  also the mails that are no registration\n"
    "  --mask-card            show (or, on import, store) only the last four digits of the card number\n"
    "  --safe-cells           put a ' before a CSV cell that begins with = + - @ TAB or CR, so a\n"
    "                         spreadsheet shows it as text instead of running it as a formula\n"
    "  --mbox-format mboxrd|mboxo\n"
    "                         how the mbox quotes body lines that begin \"From \" (default mboxrd;\n"
    "                         the two differ only on lines with two or more '>' before \"From \")\n"
    "Key: the first line of --key-file, or CipherKey in --config; without either,\n"
    "$REGISTER_CIPHER_KEY, else CipherKey in ./register.dat, else the built-in key.\n"
    "Exit status:\n"
    "  0  every mail was read (and imported, or written)\n"
    "  1  some mails could not be read or deciphered; each is named on standard error,\n"
    "     and the others were read (and imported, or written)\n"
    "  2  wrong usage, or the key, the mailbox, the ledger or the output could not be used;\n"
    "     nothing was imported\n";

int Usage() {
    std::cerr << kUsage;
    return 2;
}

// A message on standard error; what a mail or a path carries is escaped.
void Say(const std::string& text) { std::cerr << "register-decipher: " << decipher::EscapeControls(text) << "\n"; }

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

struct MailboxOptions {
    bool csv = false;
    std::optional<std::string> ledger;
    std::optional<std::string> maildir;
    std::optional<std::string> mbox;
    std::vector<std::string> files;
    decipher::MboxFormat mboxFormat = decipher::MboxFormat::Mboxrd;
    bool all = false;
    bool maskCard = false;
    bool safeCells = false;
};

// "N mails read", redrawn in place, while standard error is a terminal.
class Progress {
public:
    Progress() : shown_(::isatty(STDERR_FILENO) == 1) {}
    void Mail() {
        ++mails_;
        if (!shown_ || mails_ % 256 != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        std::fprintf(stderr, "\rregister-decipher: %zu mails read", mails_);
        drawn_ = true;
    }
    // Leaves the line free for a message or for the end.
    void Break() {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }
    bool shown() const { return shown_; }
    std::size_t mails() const { return mails_; }

private:
    bool shown_;
    bool drawn_ = false;
    std::size_t mails_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

int ExportLedger(const MailboxOptions& options) {
    std::string error;
    auto ledger = decipher::RegistrationLedger::OpenForExport(*options.ledger, error);
    if (!ledger) {
        Say(error);
        return 2;
    }
    decipher::CsvWriter csv(stdout, options.safeCells);
    csv.Header();
    const bool read = ledger->Export(options.all, [&](const decipher::TableRow& row) {
        csv.Row(row, options.maskCard);
        return true;
    }, error);
    if (!read) Say(error);
    if (!csv.Finish()) {
        Say("writing the output failed");
        return 2;
    }
    return read ? 0 : 2;
}

// Reads every mail of the mailbox into the table or the ledger. A mail that
// cannot be read is reported and the run goes on; the status then is 1.
int ReadMailbox(const MailboxOptions& options, const std::string& key) {
    std::string error;
    std::unique_ptr<decipher::MailSource> source;
    if (options.maildir) source = decipher::OpenMaildir(*options.maildir, error);
    else if (options.mbox) source = decipher::OpenMbox(*options.mbox, options.mboxFormat, error);
    else source = decipher::OpenMailFiles(options.files);
    if (!source) {
        Say(error);
        return 2;
    }
    std::unique_ptr<decipher::RegistrationLedger> ledger;
    if (options.ledger) {
        ledger = decipher::RegistrationLedger::OpenForImport(*options.ledger, error);
        if (!ledger) {
            Say(error);
            return 2;
        }
    }
    decipher::CsvWriter csv(stdout, options.safeCells);
    if (!ledger) csv.Header();

    const decipher::RegistrationReader reader(key);
    Progress progress;
    decipher::MailItem item;
    decipher::TableRow row;
    std::size_t failed = 0;
    std::size_t added = 0;
    std::size_t known = 0;
    const auto report = [&](const std::string& where, const std::string& why) {
        progress.Break();
        Say(where + ": " + why);
        ++failed;
    };
    while (source->Next(item)) {
        progress.Mail();
        if (!item.problem.empty()) {
            report(item.source, item.problem);
            continue;
        }
        const decipher::MailParts parts = decipher::SplitMail(item.bytes);
        const auto body = decipher::DecodeBody(parts, error);
        if (!body) {
            report(item.source, error);
            continue;
        }
        auto registration = reader.Read(parts, *body, error);
        if (!registration) {
            report(item.source, error);
            continue;
        }
        if (registration->status == decipher::RegistrationStatus::NotRegistration && !options.all) continue;
        row.registration = std::move(*registration);
        row.received = decipher::ReceivedDate(parts);
        if (!row.received) row.received = item.storeDate;
        const std::string* messageId = parts.Find("Message-ID");
        row.message_id = messageId ? Trimmed(*messageId) : std::string();
        row.source = item.source;
        if (!ledger) {
            csv.Row(row, options.maskCard);
            continue;
        }
        const std::string mailKey = decipher::MailKey(row.message_id, row.registration, decipher::SentDate(parts));
        const int result = ledger->Add(mailKey, row, options.maskCard, error);
        if (result < 0) {
            progress.Break();
            Say(error + "; nothing was imported");
            return 2;
        }
        (result > 0 ? added : known) += 1;
    }
    progress.Break();
    if (ledger) {
        if (!ledger->Commit(error)) {
            Say(error + "; nothing was imported");
            return 2;
        }
        if (progress.shown()) {
            std::fprintf(stderr, "register-decipher: %zu mails read, %zu registrations added, %zu already in the ledger\n",
                         progress.mails(), added, known);
        }
    } else if (!csv.Finish()) {
        Say("writing the output failed");
        return 2;
    }
    if (failed > 0) {
        Say(std::to_string(failed) + " mail" + (failed == 1 ? "" : "s") + " could not be read");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> configPath;
    std::optional<std::string> keyFile;
    std::vector<std::string> paths;
    MailboxOptions mailbox;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--config" || arg == "--key-file") && i + 1 < argc) {
            (arg == "--config" ? configPath : keyFile) = argv[++i];
        } else if (arg == "--ledger" && i + 1 < argc && !mailbox.ledger) {
            mailbox.ledger = argv[++i];
        } else if (arg == "--maildir" && i + 1 < argc && !mailbox.maildir) {
            mailbox.maildir = argv[++i];
        } else if (arg == "--mbox" && i + 1 < argc && !mailbox.mbox) {
            mailbox.mbox = argv[++i];
        } else if (arg == "--csv") {
            mailbox.csv = true;
        } else if (arg == "--all") {
            mailbox.all = true;
        } else if (arg == "--mask-card") {
            mailbox.maskCard = true;
        } else if (arg == "--safe-cells") {
            mailbox.safeCells = true;
        } else if (arg == "--mbox-format" && i + 1 < argc) {
            const std::string_view format = argv[++i];
            if (format == "mboxrd") mailbox.mboxFormat = decipher::MboxFormat::Mboxrd;
            else if (format == "mboxo") mailbox.mboxFormat = decipher::MboxFormat::Mboxo;
            else return Usage();
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << std::flush;
            return std::cout ? 0 : 2;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) paths.emplace_back(argv[i]);
        } else if (!arg.empty() && arg.front() == '-' && arg != "-") {
            return Usage();
        } else {
            paths.emplace_back(arg);
        }
    }
    if (configPath && keyFile) return Usage();
    const bool mailboxMode = mailbox.csv || mailbox.ledger;
    const int sources = (mailbox.maildir ? 1 : 0) + (mailbox.mbox ? 1 : 0) + (paths.empty() ? 0 : 1);
    if (!mailboxMode) {
        if (mailbox.maildir || mailbox.mbox || mailbox.all || mailbox.maskCard || mailbox.safeCells ||
            paths.size() > 1) {
            return Usage();
        }
    } else if (mailbox.csv && mailbox.ledger) {
        // The ledger written out as a table: no mailbox, no key.
        if (sources != 0) return Usage();
        return ExportLedger(mailbox);
    } else if (sources != 1) {
        return Usage();
    }
    mailbox.files = paths;
    std::optional<std::string> mailPath;
    if (!paths.empty()) mailPath = paths.front();

    std::string key;
    if (keyFile) {
        const auto fromFile = ReadKeyFile(*keyFile);
        if (!fromFile || fromFile->empty()) {
            Say("cannot read a key from " + *keyFile);
            return 2;
        }
        key = *fromFile;
    } else if (const char* fromEnvironment = std::getenv("REGISTER_CIPHER_KEY");
               !configPath && fromEnvironment != nullptr && *fromEnvironment != '\0') {
        key = AsKey(fromEnvironment);
    } else {
        const std::string path = configPath ? *configPath : std::string(reg::kConfigFileName);
        if (configPath && !std::ifstream(path)) {
            Say("cannot read " + path);
            return 2;
        }
        key = reg::ReadCipherKey(path);
    }
    if (mailboxMode) return ReadMailbox(mailbox, key);

    std::string mail;
    if (mailPath && *mailPath != "-") {
        std::ifstream in(*mailPath, std::ios::binary);
        if (!in) {
            Say("cannot read " + *mailPath);
            return 2;
        }
        mail.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        mail.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }

    // On a terminal, what the mail carries is shown escaped: an escape
    // sequence in a name must not act on the vendor's screen.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const auto show = [terminal](std::string_view text) {
        if (terminal) std::cout << decipher::EscapeControls(text);
        else std::cout << text;
    };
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
            if (!decipher::IsEncodedCardValue(value)) {
                Say("line " + std::to_string(lineNumber) + ": not an enciphered card value");
                status = 1;
                break;
            }
            std::cout << label;
            show(reg::DecryptCardField(value, key.c_str()));
            std::cout << ending;
            done = true;
            break;
        }
        if (!done) {
            show(body);
            std::cout << ending;
        }
    }
    std::cout.flush();
    if (!std::cout) {
        Say("writing the output failed");
        return 2;
    }
    return status;
}
