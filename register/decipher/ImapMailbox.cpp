// The imap module: IMAP mailboxes read through libcurl.
#include "register/decipher/DecipherModules.h"
#include "register/decipher/ImapMailbox.h"

#include "register/decipher/MailText.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <poll.h>
#include <sys/stat.h>

namespace decipher {

namespace {

// How long the server may keep silent before the run gives up on it.
constexpr int kSilenceLimitMs = 120000;

// The lengths must match first; then bytes are compared after tolower, so "uid=" matches "UID=".
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The mailbox name as an IMAP quoted string.
std::string Quoted(std::string_view name) {
    // Escapes each double quote and backslash with a backslash: a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// The number after `key` in `text` ("UID 12", "[UIDVALIDITY 99]"), if any.
std::optional<unsigned long long> NumberAfter(std::string_view text, std::string_view key) {
    // A match counts only at the start of the text or after a space, '(' or '[', and only if a
    // space follows the key. So searching for "UID" skips "UIDNEXT" and "XUID". A match with no
    // digit after the space moves on to the next occurrence. Reading stops after 19 digits, which
    // always fit in unsigned long long.
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string_view::npos; ++at) {
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '(' && text[at - 1] != '[') continue;
        std::size_t i = at + key.size();
        if (i >= text.size() || text[i] != ' ') continue;
        ++i;
        unsigned long long value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 19; ++i, ++digits) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        if (digits > 0) return value;
    }
    return std::nullopt;
}

// `text` as a whole number of at most 19 digits.
std::optional<unsigned long long> Unsigned(std::string_view text) {
    // Rejects empty text, a sign or any other non-digit. Nineteen digits cannot overflow unsigned
    // long long.
    if (text.empty() || text.size() > 19) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// The size of the literal a response line ends with ("... {1234}").
std::optional<std::size_t> LiteralSize(std::string_view line) {
    // Reads the digits between the last '{' and the final '}'. The value is checked against 2^40
    // before each multiply, so it cannot overflow. "{}" gives 0, and any non-digit inside the
    // braces, such as a '+', gives no value.
    if (line.empty() || line.back() != '}') return std::nullopt;
    const std::size_t open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t value = 0;
    for (std::size_t i = open + 1; i + 1 < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9' || value > (std::size_t{1} << 40)) return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(line[i] - '0');
    }
    return value;
}

// INTERNALDATE "13-Dec-2026 01:56:16 +0100" as ISO 8601 UTC.
std::optional<std::string> InternalDate(std::string_view text) {
    // Takes the quoted value after INTERNALDATE and turns each '-' before the first space into a
    // space. "13-Dec-2026 01:56:16 +0100" becomes "13 Dec 2026 01:56:16 +0100" for
    // IsoDateFromMail. A '-' in a zone such as -0500 comes after a space and is kept.
    const std::size_t at = text.find("INTERNALDATE \"");
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + 14;
    const std::size_t end = text.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string date(text.substr(start, end - start));
    for (std::size_t i = 0; i < date.size() && date[i] != ' '; ++i) {
        if (date[i] == '-') date[i] = ' ';
    }
    return IsoDateFromMail(date);
}

// Drops each CR that comes right before an LF, so CR LF becomes LF; a lone CR is kept.
std::string ToLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// stat follows symbolic links, so the type and mode checked are those of the file that is finally
// opened. Any group or other permission bit (mask 077) refuses the file. Only the first line is
// the password, and a trailing CR from a CR LF file is dropped. An empty file fails, but an empty
// first line gives an empty password.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode) || (info.st_mode & 077) != 0) {
        error = path + " must be an ordinary file of mode 0600 or stricter, since it holds a password; it was "
                       "not read. Make it so with: chmod 600 " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in || !std::getline(in, password)) {
        error = path + ": cannot read a password from it";
        return false;
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

struct CurlUrl {
    // Owns one CURLU handle for its whole lifetime. Get copies a part into a std::string, frees
    // libcurl's copy, and gives nullopt when the part is absent.
    CURLU* url = curl_url();
    ~CurlUrl() { curl_url_cleanup(url); }
    std::optional<std::string> Get(CURLUPart part, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
        std::string value(text);
        curl_free(text);
        return value;
    }
};

// A logged-in CONNECT_ONLY handle with its receive buffer. Bytes before begin have already been
// consumed. tags counts the commands sent, so each one gets a new tag.
struct Connection {
    CURL* curl = nullptr;
    curl_socket_t socket = CURL_SOCKET_BAD;
    std::string buffer;
    std::size_t begin = 0;
    int tags = 0;

    ~Connection() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }

    bool Wait(short events, std::string& error) {
        pollfd p{socket, events, 0};
        int ready;
        do {
            // poll is retried after a signal. A silence of kSilenceLimitMs or a poll error ends
            // the wait with a message in error.
            ready = ::poll(&p, 1, kSilenceLimitMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            error = ready == 0 ? "the server stopped answering" : std::strerror(errno);
            return false;
        }
        return true;
    }

    bool Send(const std::string& text, std::string& error) {
        std::size_t done = 0;
        while (done < text.size()) {
            std::size_t sent = 0;
            // curl_easy_send may send part of the text or nothing (CURLE_AGAIN). The loop waits
            // until the socket is writable and sends the rest.
            const CURLcode rc = curl_easy_send(curl, text.data() + done, text.size() - done, &sent);
            if (rc == CURLE_AGAIN) {
                if (!Wait(POLLOUT, error)) return false;
                continue;
            }
            if (rc != CURLE_OK) {
                error = std::string("the connection failed: ") + curl_easy_strerror(rc);
                return false;
            }
            done += sent;
        }
        return true;
    }

    // More bytes into the buffer; false when the connection ended or failed.
    bool Fill(std::string& error) {
        // The buffer is emptied once all of it has been read, or its consumed front is erased once
        // it passes 1 MB. This keeps a long fetch from growing the buffer with every mail already
        // read.
        if (begin > 0 && begin == buffer.size()) {
            buffer.clear();
            begin = 0;
        } else if (begin > (1 << 20)) {
            buffer.erase(0, begin);
            begin = 0;
        }
        char chunk[65536];
        for (;;) {
            std::size_t got = 0;
            // Appends whatever one successful receive gives, at least one byte. CURLE_OK with zero
            // bytes means the server closed the connection.
            const CURLcode rc = curl_easy_recv(curl, chunk, sizeof chunk, &got);
            if (rc == CURLE_AGAIN) {
                if (!Wait(POLLIN, error)) return false;
                continue;
            }
            if (rc != CURLE_OK || got == 0) {
                error = rc != CURLE_OK ? std::string("the connection failed: ") + curl_easy_strerror(rc)
                                       : "the server closed the connection";
                return false;
            }
            buffer.append(chunk, got);
            return true;
        }
    }

    // One response line without its CR LF.
    bool ReadLine(std::string& line, std::string& error) {
        for (;;) {
            // Searches only the unread part. A line end found there ends the line; past 1 MB
            // without one, the line is refused.
            const std::size_t end = buffer.find("\r\n", begin);
            if (end != std::string::npos) {
                line.assign(buffer, begin, end - begin);
                begin = end + 2;
                return true;
            }
            if (buffer.size() - begin > (1 << 20)) {
                error = "the server sent a response line longer than 1 MB";
                return false;
            }
            if (!Fill(error)) return false;
        }
    }

    // The `size` bytes of a literal into `out`, or dropped when `out` is null.
    bool ReadLiteral(std::size_t size, std::string* out, std::string& error) {
        // Bytes left in the buffer are used first, and it is refilled only when empty. With a null
        // out the bytes are still consumed, which keeps the stream in step for the line that
        // follows the literal.
        while (size > 0) {
            if (begin == buffer.size() && !Fill(error)) return false;
            const std::size_t take = std::min(size, buffer.size() - begin);
            if (out != nullptr) out->append(buffer, begin, take);
            begin += take;
            size -= take;
        }
        return true;
    }

    // Sends a command under a new tag; returns the tag.
    std::optional<std::string> Command(const std::string& command, std::string& error) {
        // Tags run R1, R2, and so on in sending order. Callers compare the tagged completion line
        // against the tag returned here.
        const std::string tag = "R" + std::to_string(++tags);
        if (!Send(tag + " " + command + "\r\n", error)) return std::nullopt;
        return tag;
    }
};

// Open connects, logs in and runs EXAMINE. Start sends at most one UID FETCH, and Next then reads
// its untagged responses one mail at a time until the tagged completion. fetching_ is true only
// between a sent FETCH and its completion or a read failure.
class CurlImapMailbox final : public ImapMailbox {
public:
    static std::unique_ptr<ImapMailbox> Open(const ImapOptions& options, std::string& error);
    bool Start(unsigned long long firstUid, std::string& error) override;
    bool Next(MailItem& item) override;
    std::string failure() const override { return failure_; }

private:
    std::unique_ptr<Connection> connection_;
    std::string mailbox_;
    unsigned long long exists_ = 0;
    unsigned long long uidNext_ = 0;  // 0 when the server did not say
    unsigned long long firstUid_ = 1;
    std::string tag_;
    bool fetching_ = false;
    std::string failure_;
};

std::unique_ptr<ImapMailbox> CurlImapMailbox::Open(const ImapOptions& options, std::string& error) {
    // curl_global_init runs once, on the first Open. A failed start is remembered, and every later
    // Open fails the same way.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        error = "cannot start libcurl";
        return nullptr;
    }
    CurlUrl url;
    // The address is not repeated in these messages: it may hold a password.
    if (curl_url_set(url.url, CURLUPART_URL, options.url.c_str(), 0) != CURLUE_OK) {
        error = "the IMAP address is not of the form imaps://USER@HOST[:PORT]/MAILBOX";
        return nullptr;
    }
    if (url.Get(CURLUPART_PASSWORD)) {
        error = "the IMAP address holds a password; it is not used from the command line. "
                "Put it in ~/.netrc or in a file named by --password-file instead";
        return nullptr;
    }
    const auto scheme = url.Get(CURLUPART_SCHEME);
    if (!scheme || *scheme != "imaps") {
        // Plain IMAP would send the password and the card fields in the clear.
        error = options.url + ": only imaps:// (IMAP over TLS) is read";
        return nullptr;
    }
    const auto user = url.Get(CURLUPART_USER, CURLU_URLDECODE);
    const auto host = url.Get(CURLUPART_HOST);
    const auto port = url.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    // The path is URL-decoded, and its leading slash is removed.
    std::string path = url.Get(CURLUPART_PATH, CURLU_URLDECODE).value_or("/");
    if (!path.empty() && path.front() == '/') path.erase(0, 1);

    auto mailbox = std::make_unique<CurlImapMailbox>();
    // Example: the path "Sales%20Mail;UID=7" gives the mailbox "Sales Mail" and a named UID of 7.
    const std::size_t semicolon = path.find(';');
    if (semicolon != std::string::npos) {
        const std::string_view parameter = std::string_view(path).substr(semicolon + 1);
        // The parameter name is matched without regard to case. The number must be 1 to 19 digits
        // and must not be zero.
        const auto uid = EqualsNoCase(parameter.substr(0, 4), "UID=") ? Unsigned(parameter.substr(4)) : std::nullopt;
        if (!uid || *uid == 0) {
            error = options.url + ": only ;UID=N may follow the mailbox";
            return nullptr;
        }
        mailbox->namedUid_ = *uid;
        path.erase(semicolon);
    }
    if (path.empty()) path = "INBOX";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
            error = options.url + ": the mailbox name must be printable ASCII";
            return nullptr;
        }
    }
    mailbox->mailbox_ = path;
    // name_ is rebuilt from the user, host, port and mailbox, never from options.url, so later
    // messages carry no password. "993" is used only when the port cannot be read.
    mailbox->name_ = "imaps://" + (user ? *user + "@" : std::string()) + host.value_or("") + ":" +
                     port.value_or("993") + "/" + path;

    std::string password;
    if (options.passwordFile && !ReadPasswordFile(*options.passwordFile, password, error)) return nullptr;

    auto connection = std::make_unique<Connection>();
    connection->curl = curl_easy_init();
    CURL* curl = connection->curl;
    // The handle gets the URL with its path set to "/". The mailbox itself is opened below by
    // EXAMINE over the raw connection.
    if (curl == nullptr || curl_url_set(url.url, CURLUPART_PATH, "/", 0) != CURLUE_OK) {
        error = "cannot start libcurl";
        return nullptr;
    }
    char curlError[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_CURLU, url.url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "imaps");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // With CONNECT_ONLY, perform stops once the connection and login are done, and the socket is
    // left for the commands sent below. NOSIGNAL keeps libcurl from using signals.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // curlError lives in this stack frame, so it is detached again after a successful perform,
    // before the handle outlives the function.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    if (options.caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile->c_str());
    if (options.passwordFile) {
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    } else {
        // Without a password file, credentials are looked up in ~/.netrc, which is allowed to be
        // missing.
        curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    }
    // Makes the connection, checks the certificate and logs in.
    const CURLcode rc = curl_easy_perform(curl);
    // Once perform has used them, the password copy is overwritten and the handle's password
    // option is cleared.
    std::fill(password.begin(), password.end(), '\0');
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
    // libcurl's error buffer, when it has been filled, says more than the generic text for the
    // code.
    const std::string detail = curlError[0] != '\0' ? curlError : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_OK: break;
        case CURLE_LOGIN_DENIED:
            error = mailbox->name_ + ": the server refused the login (wrong user or password?)";
            return nullptr;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ISSUER_ERROR:
            error = mailbox->name_ + ": the server's certificate is not trusted: " + detail;
            return nullptr;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            error = mailbox->name_ + ": cannot reach the server: " + detail;
            return nullptr;
        default:
            error = mailbox->name_ + ": " + detail;
            return nullptr;
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // The socket is needed only for poll in Wait. Sends and receives still go through the handle,
    // which holds the TLS session.
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &connection->socket) != CURLE_OK ||
        connection->socket == CURL_SOCKET_BAD) {
        error = mailbox->name_ + ": the connection was lost after the login";
        return nullptr;
    }

    // Read-only: EXAMINE, never SELECT.
    const auto tag = connection->Command("EXAMINE " + Quoted(path), error);
    std::string line;
    bool examined = false;
    // The untagged lines before the tagged reply carry UIDVALIDITY, UIDNEXT and EXISTS, each
    // recorded as it appears. The loop also stops if the command was not sent or a line cannot be
    // read.
    while (tag && connection->ReadLine(line, error)) {
        if (line.starts_with(*tag + " ")) {
            // Only "OK " right after the tag counts as success; NO and BAD both fail.
            examined = line.compare(tag->size() + 1, 3, "OK ") == 0;
            if (!examined) {
                error = mailbox->name_ + ": the server cannot open the mailbox: " +
                        line.substr(std::min(line.size(), tag->size() + 1));
                return nullptr;
            }
            break;
        }
        if (auto validity = NumberAfter(line, "[UIDVALIDITY")) mailbox->uidValidity_ = *validity;
        if (auto next = NumberAfter(line, "[UIDNEXT")) mailbox->uidNext_ = *next;
        if (line.starts_with("* ") && line.ends_with(" EXISTS")) {
            // "* 42 EXISTS" has 11 characters; substr(2, 11 - 9) gives "42".
            if (auto exists = Unsigned(std::string_view(line).substr(2, line.size() - 9))) mailbox->exists_ = *exists;
        }
    }
    // Reached when sending or reading failed, and error then holds the connection's reason.
    if (!examined) {
        error = mailbox->name_ + ": " + error;
        return nullptr;
    }
    mailbox->connection_ = std::move(connection);
    return mailbox;
}

bool CurlImapMailbox::Start(unsigned long long firstUid, std::string& error) {
    // A UID named in the address replaces the caller's starting UID.
    firstUid_ = namedUid_ ? *namedUid_ : firstUid;
    // Nothing to fetch; "N:*" would still give the newest mail.
    if (exists_ == 0 || (!namedUid_ && uidNext_ != 0 && firstUid_ >= uidNext_)) return true;
    // A named UID fetches that one mail; otherwise every UID from firstUid_ upward is fetched.
    const std::string set = namedUid_ ? std::to_string(*namedUid_) : std::to_string(firstUid_) + ":*";
    // BODY.PEEK leaves the \Seen flag as it was.
    const auto tag = connection_->Command("UID FETCH " + set + " (UID INTERNALDATE BODY.PEEK[])", error);
    if (!tag) {
        error = name_ + ": " + error;
        return false;
    }
    // The tag is kept so that Next can recognise the completion line among the untagged responses.
    tag_ = *tag;
    fetching_ = true;
    return true;
}

bool CurlImapMailbox::Next(MailItem& item) {
    std::string error;
    std::string line;
    while (fetching_) {
        // A read failure ends the fetch and leaves the reason in failure_. After that, Next always
        // returns false.
        if (!connection_->ReadLine(line, error)) {
            failure_ = name_ + ": " + error;
            fetching_ = false;
            return false;
        }
        // The tagged line ends the fetch. With OK, failure_ stays empty, which tells the caller
        // the mailbox simply ran out.
        if (line.starts_with(tag_ + " ")) {
            fetching_ = false;
            if (line.compare(tag_.size() + 1, 3, "OK ") != 0) {
                failure_ = name_ + ": the server did not give the mails: " + line.substr(tag_.size() + 1);
            }
            return false;
        }
        // Other untagged lines that arrive during the fetch are skipped.
        if (!line.starts_with("* ") || line.find(" FETCH (") == std::string::npos) continue;
        // The response, with the mail as a literal somewhere inside it.
        std::string around = line;
        std::string body;
        bool hasBody = false;
        bool tooLarge = false;
        // A FETCH response may carry several literals. Each line ending in {n} is followed by n
        // bytes and then the rest of the response, which is joined into around, so UID and
        // INTERNALDATE are found wherever they come.
        for (auto size = LiteralSize(line); size; size = LiteralSize(line)) {
            // Only a literal announced right after "BODY[]" is the mail. One larger than
            // kMailSizeLimit is read and thrown away, so the item is marked instead of failing the
            // run.
            const bool isBody = line.ends_with("BODY[] {" + std::to_string(*size) + "}");
            tooLarge = tooLarge || (isBody && *size > kMailSizeLimit);
            if (!connection_->ReadLiteral(*size, isBody && !tooLarge ? &body : nullptr, error) ||
                !connection_->ReadLine(line, error)) {
                failure_ = name_ + ": " + error;
                fetching_ = false;
                return false;
            }
            hasBody = hasBody || isBody;
            around += " " + line;
        }
        const auto uid = NumberAfter(around, "UID");
        // A response without a body or a UID is skipped, as is one with a UID below firstUid_ or
        // different from the named UID.
        if (!hasBody || !uid || *uid < firstUid_ || (namedUid_ && *uid != *namedUid_)) continue;
        item.bytes.clear();
        item.problem.clear();
        item.source = name_ + ";UID=" + std::to_string(*uid);
        item.imapUid = *uid;
        item.storeDate = InternalDate(around);
        if (tooLarge) {
            // The limit is shown in whole megabytes. The item keeps its source, UID and date, so
            // the skipped mail can still be reported.
            item.problem = "is larger than " + std::to_string(kMailSizeLimit / (1024 * 1024)) + " MB; skipped";
        } else {
            item.bytes = ToLf(body);
        }
        return true;
    }
    return false;
}

}  // namespace

}  // namespace decipher

REGISTER_DECIPHER_MODULE(imap, ImapModule) {
    // The table carries the interface number that Load checks, and the Open that ImapMailbox::Open
    // calls through.
    static const decipher::ImapModule table{decipher::kModuleInterface, &decipher::CurlImapMailbox::Open};
    return &table;
}
