// register-decipher: prints a received registration mail with the card
// number, expiry date and name on card deciphered; or reads a whole mailbox
// into a CSV table or into the vendor's ledger of registrations.
//
//   register-decipher [--config FILE | --key-file FILE] [MAILFILE | --imap URL;UID=N]
//   register-decipher --csv [OPTIONS] [KEY] (--maildir DIR | --mbox FILE | --imap URL | FILE ...)
//   register-decipher --ledger LEDGER [OPTIONS] [KEY] (--maildir DIR | --mbox FILE | --imap URL | FILE ...)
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
#include "register/decipher/BatchPipe.h"
#include "register/decipher/DecipherModules.h"
#include "register/decipher/ImapMailbox.h"
#include "register/decipher/MailSource.h"
#include "register/decipher/MailText.h"
#include "register/decipher/RegistrationLedger.h"
#include "register/decipher/RegistrationReader.h"
#include "register/decipher/RegistrationTable.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::array<std::string_view, 3> kCardLabels = {
    "CC Number ---------> ",
    "Expiration Date ---> ",
    "Name on Card ------> ",
};

constexpr char kUsage[] =
    "usage: register-decipher [--config FILE | --key-file FILE] [MAILFILE | --imap URL;UID=N]\n"
    "       register-decipher --csv [OPTIONS] (--maildir DIR | --mbox FILE | --imap URL | FILE ...)\n"
    "       register-decipher --ledger LEDGER [OPTIONS] (--maildir DIR | --mbox FILE | --imap URL | FILE ...)\n"
    "       register-decipher --csv --ledger LEDGER [--all] [--mask-card] [--safe-cells]\n"
    "Reads the mail from MAILFILE or standard input and prints it with the card fields deciphered.\n"
    "--csv writes one row per registration mail of the mailbox to standard output (RFC 4180);\n"
    "--ledger imports them into a ledger, each mail once, in one transaction per run:\n"
    "  LEDGER as a file name is an SQLite file; a new one is created owner-only, and an\n"
    "  existing one that group or others may open is refused;\n"
    "  LEDGER as postgresql://USER@HOST[:PORT]/DBNAME (or another libpq connection string)\n"
    "  is a PostgreSQL database that several machines may share; its password comes from\n"
    "  ~/.pgpass or PGPASSWORD, never from the command line.\n"
    "Both together write the ledger as CSV.\n"
    "--imap imaps://USER@HOST[:PORT]/MAILBOX reads an IMAP mailbox over TLS, and only reads it\n"
    "(no flag, move or delete); with --ledger only the mail that arrived since the last run.\n"
    "The password comes from ~/.netrc or --password-file, never from the command line.\n"
    "Options:\n"
    "  --all                  also the mails that are no registration\n"
    "  --mask-card            show (or, on import, store) only the last four digits of the card number\n"
    "  --safe-cells           put a ' before a CSV cell that begins with = + - @ TAB or CR, so a\n"
    "                         spreadsheet shows it as text instead of running it as a formula\n"
    "  --mbox-format mboxrd|mboxo\n"
    "                         how the mbox quotes body lines that begin \"From \" (default mboxrd;\n"
    "                         the two differ only on lines with two or more '>' before \"From \")\n"
    "  --password-file FILE   the IMAP password: the first line of FILE (mode 0600 or stricter)\n"
    "  --cacert FILE          trust the certificates in FILE for IMAP instead of the system's\n"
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
    std::optional<decipher::ImapOptions> imap;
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

// One mail as the reading thread hands it on, in mailbox order.
struct ReadMail {
    enum class Kind { Row, Failed, Skipped };
    Kind kind = Kind::Skipped;
    unsigned long long imapUid = 0;
    std::string where;    // Failed: the mail
    std::string why;      // Failed: what went wrong
    std::string mailKey;  // Row, for the ledger
    decipher::TableRow row;
};

using MailPipe = decipher::BatchPipe<ReadMail>;

// Reading, taking apart and deciphering the mails runs on a thread of its
// own, a few batches ahead of the ledger or the table, which take the mails
// on this thread in their order; so a run takes about as long as the slower
// of the two, not the sum. Everything a mail leads to (its message, the
// count, the ledger's row) still happens here, mail by mail.
constexpr std::size_t kPipeBatches = 4;
constexpr std::size_t kPipeBatchSize = 32;

void ReadMails(decipher::MailSource& source, const decipher::RegistrationReader& reader, const MailboxOptions& options,
               bool forLedger, MailPipe& pipe) {
    decipher::MailItem item;
    decipher::MailParts parts;
    std::string error;
    const auto readOne = [&](ReadMail& out) {
        out.imapUid = item.imapUid;
        const auto failed = [&](const std::string& why) {
            out.kind = ReadMail::Kind::Failed;
            out.where = item.source;
            out.why = why;
        };
        if (!item.problem.empty()) return failed(item.problem);
        decipher::SplitMail(item.bytes, parts);
        const auto body = decipher::DecodeBody(parts, error);
        if (!body) return failed(error);
        decipher::TableRow& row = out.row;
        if (!reader.Read(parts, *body, row.registration, error)) return failed(error);
        if (row.registration.status == decipher::RegistrationStatus::NotRegistration && !options.all) {
            out.kind = ReadMail::Kind::Skipped;
            return;
        }
        out.kind = ReadMail::Kind::Row;
        row.received = decipher::ReceivedDate(parts);
        if (!row.received) row.received = item.storeDate;
        const std::string* messageId = parts.Find("Message-ID");
        row.message_id = messageId ? Trimmed(*messageId) : std::string();
        row.source = item.source;
        if (forLedger) {
            out.mailKey = decipher::MailKey(row.message_id, row.registration,
                                            row.message_id.empty() ? decipher::SentDate(parts) : std::nullopt);
        }
    };
    MailPipe::Batch* batch = nullptr;
    try {
        bool more = true;
        while (more && (batch = pipe.Take()) != nullptr) {
            while (batch->count < batch->items.size() && (more = source.Next(item))) {
                readOne(batch->items[batch->count]);
                ++batch->count;
            }
            pipe.Put(std::exchange(batch, nullptr));
        }
        pipe.Close();
    } catch (...) {
        // The mails before the one that failed go on as they would have.
        if (batch != nullptr) pipe.Put(batch);
        pipe.Close(std::current_exception());
    }
}

// Stops and waits for the reading thread however the run ends.
class ReadingThread {
public:
    ReadingThread(MailPipe& pipe, std::thread thread) : pipe_(pipe), thread_(std::move(thread)) {}
    ~ReadingThread() { Join(); }
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;
    void Join() {
        if (!thread_.joinable()) return;
        pipe_.Stop();
        thread_.join();
    }

private:
    MailPipe& pipe_;
    std::thread thread_;
};

// Reads every mail of the mailbox into the table or the ledger. A mail that
// cannot be read is reported and the run goes on; the status then is 1.
int ReadMailbox(const MailboxOptions& options, const std::string& key) {
    std::string error;
    std::unique_ptr<decipher::MailSource> source;
    decipher::ImapMailbox* imap = nullptr;
    if (options.imap) {
        auto mailbox = decipher::ImapMailbox::Open(*options.imap, error);
        imap = mailbox.get();
        source = std::move(mailbox);
    } else if (options.maildir) source = decipher::OpenMaildir(*options.maildir, error);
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
    // From IMAP with a ledger: only what came after the last run, unless the
    // mailbox was renumbered (another UIDVALIDITY) since.
    unsigned long long firstUid = 1;
    if (imap != nullptr) {
        std::optional<decipher::ImapState> state;
        if (ledger && !ledger->ReadImapState(imap->name(), state, error)) {
            Say(error + "; nothing was imported");
            return 2;
        }
        if (state && state->uidValidity == imap->uidValidity()) firstUid = state->lastUid + 1;
        if (!imap->Start(firstUid, error)) {
            Say(error);
            return 2;
        }
    }
    // The state moves on to just before the first mail whose card fields
    // did not decipher, so that mail is tried again next time.
    unsigned long long highestUid = firstUid - 1;
    std::optional<unsigned long long> firstFailedUid;

    decipher::CsvWriter csv(stdout, options.safeCells);
    if (!ledger) csv.Header();

    const decipher::RegistrationReader reader(key);
    Progress progress;
    std::size_t failed = 0;
    const auto report = [&](const ReadMail& mail) {
        progress.Break();
        Say(mail.where + ": " + mail.why);
        ++failed;
        // A wrong key is the vendor's to mend, so that mail is fetched again
        // next time; a damaged mail stays damaged and is not.
        if (mail.imapUid != 0 && !firstFailedUid && mail.why == decipher::kUndecipherable) {
            firstFailedUid = mail.imapUid;
        }
    };
    try {
        MailPipe pipe(kPipeBatches, kPipeBatchSize);
        ReadingThread reading(pipe, std::thread(ReadMails, std::ref(*source), std::cref(reader), std::cref(options),
                                                ledger != nullptr, std::ref(pipe)));
        while (MailPipe::Batch* batch = pipe.Next()) {
            for (std::size_t i = 0; i < batch->count; ++i) {
                const ReadMail& mail = batch->items[i];
                progress.Mail();
                highestUid = std::max(highestUid, mail.imapUid);
                if (mail.kind == ReadMail::Kind::Failed) {
                    report(mail);
                } else if (mail.kind == ReadMail::Kind::Row) {
                    if (!ledger) {
                        csv.Row(mail.row, options.maskCard);
                    } else if (!ledger->Add(mail.mailKey, mail.row, options.maskCard, error)) {
                        progress.Break();
                        Say(error + "; nothing was imported");
                        return 2;
                    }
                }
            }
            pipe.Done(batch);
        }
        reading.Join();
        if (const std::exception_ptr failure = pipe.failure()) std::rethrow_exception(failure);
    } catch (const decipher::ModuleMissing& missing) {
        progress.Break();
        Say(std::string(missing.what()) + (ledger ? "; nothing was imported" : ""));
        return 2;
    } catch (const std::exception& failure) {
        // No thread to read with, or no memory left.
        progress.Break();
        Say(std::string("cannot go on: ") + failure.what() + (ledger ? "; nothing was imported" : ""));
        return 2;
    }
    progress.Break();
    if (const std::string failure = source->failure(); !failure.empty()) {
        Say(failure + (ledger ? "; nothing was imported" : ""));
        return 2;
    }
    if (ledger && imap != nullptr) {
        const decipher::ImapState state{imap->uidValidity(), firstFailedUid ? *firstFailedUid - 1 : highestUid};
        if (!ledger->WriteImapState(imap->name(), state, error)) {
            Say(error + "; nothing was imported");
            return 2;
        }
    }
    if (ledger) {
        if (!ledger->Commit(error)) {
            Say(error + "; nothing was imported");
            return 2;
        }
        if (progress.shown()) {
            std::fprintf(stderr, "register-decipher: %zu mails read, %zu registrations added, %zu already in the ledger\n",
                         progress.mails(), ledger->added(), ledger->known());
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
    std::optional<std::string> imapUrl;
    std::optional<std::string> passwordFile;
    std::optional<std::string> caFile;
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
        } else if (arg == "--imap" && i + 1 < argc && !imapUrl) {
            imapUrl = argv[++i];
        } else if (arg == "--password-file" && i + 1 < argc && !passwordFile) {
            passwordFile = argv[++i];
        } else if (arg == "--cacert" && i + 1 < argc && !caFile) {
            caFile = argv[++i];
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
    if ((passwordFile || caFile) && !imapUrl) return Usage();
    if (imapUrl) mailbox.imap = decipher::ImapOptions{*imapUrl, passwordFile, caFile};
    const bool mailboxMode = mailbox.csv || mailbox.ledger;
    const int sources = (mailbox.maildir ? 1 : 0) + (mailbox.mbox ? 1 : 0) + (imapUrl ? 1 : 0) + (paths.empty() ? 0 : 1);
    if (!mailboxMode) {
        if (mailbox.maildir || mailbox.mbox || mailbox.all || mailbox.maskCard || mailbox.safeCells ||
            paths.size() > 1 || (imapUrl && !paths.empty())) {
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
    if (mailbox.imap) {
        // One mail, named by its UID.
        std::string error;
        auto imap = decipher::ImapMailbox::Open(*mailbox.imap, error);
        if (imap && !imap->namedUid()) error = *imapUrl + ": name the mail with ;UID=N after the mailbox";
        if (!imap || !imap->namedUid() || !imap->Start(*imap->namedUid(), error)) {
            Say(error);
            return 2;
        }
        decipher::MailItem item;
        if (!imap->Next(item)) {
            Say(imap->failure().empty() ? *imapUrl + ": there is no such mail" : imap->failure());
            return 2;
        }
        if (!item.problem.empty()) {
            Say(item.source + ": " + item.problem);
            return 2;
        }
        mail = std::move(item.bytes);
    } else if (mailPath && *mailPath != "-") {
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
