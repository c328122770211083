#include "register/transport/SmtpSession.h"

#include "register/transport/WorkerGate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace reg {

namespace {

std::unique_ptr<SmtpSession> g_current_session;

std::mutex g_service_mutex;
std::optional<SmtpServiceOverride> g_service_override;

constexpr std::string_view kQuit = "QUIT\r\n";

bool Cancelled()
{
    WorkerGate* gate = ThreadWorkerGate();
    return gate != nullptr && gate->Cancelled();
}

std::atomic<int> g_reply_timeout_ms{kReplyTimeoutMs};
std::atomic<int> g_end_of_data_timeout_ms{kEndOfDataTimeoutMs};

enum class WaitResult { Ready, TimedOut, Stopped };

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(int timeout_ms) { return Clock::now() + std::chrono::milliseconds(timeout_ms); }

// Waits for the socket until `deadline` (none: as long as it takes); a cancel of the
// calling worker wakes it at once.
WaitResult WaitForSocket(int fd, short events, std::optional<Clock::time_point> deadline)
{
    WorkerGate* gate = ThreadWorkerGate();
    pollfd fds[2] = {{fd, events, 0}, {gate != nullptr ? gate->WakeFd() : -1, POLLIN, 0}};
    const nfds_t count = gate != nullptr ? 2 : 1;
    for (;;) {
        if (Cancelled())
            return WaitResult::Stopped;
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(0, left));
        }
        const int n = poll(fds, count, wait_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return WaitResult::Stopped;
        if (count == 2 && fds[1].revents != 0)
            return WaitResult::Stopped;
        if (n == 0)
            return WaitResult::TimedOut;
        // Errors and hang-ups count as ready: the call that follows reports them.
        return WaitResult::Ready;
    }
}

enum class Io { Done, WantRead, WantWrite, Ended, Failed, Stopped };

// One attempt to read what has arrived, through TLS once the connection has it.
Io TryRead(SmtpSession& session, char* into, std::size_t size, std::size_t& got)
{
    Io result = Io::Failed;
    if (!UnlessCancelled([&] {
            if (session.tls != nullptr) {
                ERR_clear_error();
                const int n = SSL_read(session.tls, into, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
                if (n > 0) {
                    got = static_cast<std::size_t>(n);
                    result = Io::Done;
                    return;
                }
                switch (SSL_get_error(session.tls, n)) {
                case SSL_ERROR_WANT_READ:
                    result = Io::WantRead;
                    break;
                case SSL_ERROR_WANT_WRITE:
                    result = Io::WantWrite;
                    break;
                case SSL_ERROR_ZERO_RETURN:
                    result = Io::Ended;
                    break;
                default:
                    result = Io::Failed;
                    break;
                }
                return;
            }
            const ssize_t n = recv(session.socket, into, size, MSG_DONTWAIT);
            if (n > 0) {
                got = static_cast<std::size_t>(n);
                result = Io::Done;
            } else if (n == 0) {
                result = Io::Ended;
            } else {
                result = (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Io::WantRead : Io::Failed;
            }
        }))
        return Io::Stopped;
    return result;
}

Io TryWrite(SmtpSession& session, const char* from, std::size_t size, std::size_t& put)
{
    Io result = Io::Failed;
    if (!UnlessCancelled([&] {
            if (session.tls != nullptr) {
                ERR_clear_error();
                const int n = SSL_write(session.tls, from, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
                if (n > 0) {
                    put = static_cast<std::size_t>(n);
                    result = Io::Done;
                    return;
                }
                const int error = SSL_get_error(session.tls, n);
                result = error == SSL_ERROR_WANT_READ ? Io::WantRead
                         : error == SSL_ERROR_WANT_WRITE ? Io::WantWrite
                                                         : Io::Failed;
                return;
            }
            // MSG_NOSIGNAL: a server that hung up must not end the program with SIGPIPE.
            const ssize_t n = send(session.socket, from, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) {
                put = static_cast<std::size_t>(n);
                result = Io::Done;
            } else {
                result = (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Io::WantWrite : Io::Failed;
            }
        }))
        return Io::Stopped;
    return result;
}

// One receive of at most `size` bytes into `into`, waiting until `deadline`. The number of
// bytes, or 0 when it failed, timed out or the send was cancelled; a failure or time-out
// leaves its fault on the session.
std::size_t ReceiveInto(SmtpSession& session, char* into, std::size_t size, Clock::time_point deadline)
{
    if (session.socket < 0 || session.fault != LinkFault::None)
        return 0;
    for (;;) {
        std::size_t got = 0;
        const Io io = TryRead(session, into, size, got);
        if (io == Io::Done)
            return got;
        if (io == Io::Stopped)
            return 0;
        if (io == Io::Ended || io == Io::Failed) {
            session.fault = LinkFault::Closed;
            return 0;
        }
        const WaitResult waited = WaitForSocket(session.socket, io == Io::WantWrite ? POLLOUT : POLLIN, deadline);
        if (waited == WaitResult::Stopped)
            return 0;
        if (waited == WaitResult::TimedOut) {
            session.fault = LinkFault::NoAnswer;
            return 0;
        }
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What reading one whole reply came to.
struct WholeReply {
    bool complete = false;  // false: the fault on the session says why, or the send was cancelled
    int code = 0;           // the code of the last line
};

// Reads one whole reply from the session's inbox, receiving more as it needs: lines up to
// LF (CR LF, or a bare LF), "NNN-" lines until the "NNN " (or bare "NNN") line. The reply
// is bounded in line length, size and time, so a peer that is no mail server cannot hold
// the send. The bytes of a reply that is not yet whole stay in the inbox: a reply cut short
// by a cancel is read on from there. Bytes beyond the reply came unasked.
WholeReply ReadWholeReply(SmtpSession& session, Clock::time_point deadline)
{
    std::size_t line_start = 0;
    std::size_t scanned = 0;
    session.reply_lines.clear();
    for (;;) {
        for (; scanned < session.inbox.size(); ++scanned) {
            if (scanned - line_start > kMaxReplyLine || scanned > kMaxReplyBytes) {
                session.fault = LinkFault::NotSmtp;
                return {};
            }
            if (session.inbox[scanned] != '\n')
                continue;
            std::string_view line(session.inbox.data() + line_start, scanned - line_start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const bool well_formed = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
                                     (line.size() == 3 || line[3] == ' ' || line[3] == '-');
            if (!well_formed) {
                session.fault = LinkFault::NotSmtp;
                return {};
            }
            line_start = scanned + 1;
            session.reply_lines.emplace_back(line);
            if (line.size() > 3 && line[3] == '-')
                continue;
            session.reply_length = std::min(line.size(), session.reply.size());
            std::copy_n(line.data(), session.reply_length, session.reply.data());
            const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            session.inbox.erase(0, line_start);
            session.awaiting_reply = false;
            if (!session.inbox.empty()) {
                session.fault = LinkFault::NotSmtp;  // more than was asked for
                return {};
            }
            return {true, code};
        }
        if (scanned > kMaxReplyBytes) {
            session.fault = LinkFault::NotSmtp;
            return {};
        }
        char chunk[4096];
        const std::size_t got = ReceiveInto(session, chunk, sizeof chunk, deadline);
        if (got == 0) {
            // Part of a reply and then silence: no mail server answers that way.
            if (session.fault == LinkFault::NoAnswer && !session.inbox.empty())
                session.fault = LinkFault::NotSmtp;
            return {};
        }
        session.inbox.append(chunk, got);
    }
}

// Whether a reply's code is the answer wanted; a refusal (4xx, 5xx) is not, nor is any
// other code, which no mail server gives in that place.
enum class Verdict { Accepted, Refused, Foreign };

Verdict Judge(int code, ReplyWanted wanted)
{
    const int kind = code / 100;
    if (kind == 4 || kind == 5)
        return Verdict::Refused;
    switch (wanted) {
    case ReplyWanted::Greeting:
        return code == 220 ? Verdict::Accepted : Verdict::Foreign;
    case ReplyWanted::GoAhead:
        return kind == 3 ? Verdict::Accepted : Verdict::Foreign;
    case ReplyWanted::Completion:
        break;
    }
    return kind == 2 ? Verdict::Accepted : Verdict::Foreign;
}

// The server's whole answer to the end of the mail.
MailEnd ReadFinalReply(SmtpSession& session)
{
    const WholeReply reply = ReadWholeReply(session, DeadlineIn(EndOfDataTimeoutMs()));
    if (!reply.complete) {
        switch (session.fault) {
        case LinkFault::NoAnswer:
            return MailEnd::NoAnswer;
        case LinkFault::NotSmtp:
            return MailEnd::NotSmtp;
        default:
            return MailEnd::Closed;  // closed, or the send was cancelled
        }
    }
    switch (Judge(reply.code, ReplyWanted::Completion)) {
    case Verdict::Accepted:
        return MailEnd::Accepted;
    case Verdict::Refused:
        return MailEnd::Refused;
    case Verdict::Foreign:
        break;
    }
    session.fault = LinkFault::NotSmtp;
    return MailEnd::NotSmtp;
}

class NoPage final : public SendPageReport {
public:
    void SetStatusText(std::string_view) override {}
    void StepProgress() override {}
    void ResetProgress() override {}
    void Beep() override {}
    void NotifyPage(int) override {}
};

bool ConnectSocketTo(SmtpSession& session, const ServerAddress& address)
{
    int rc = -1;
    int error = 0;
    if (!UnlessCancelled([&] {
            rc = connect(session.socket, reinterpret_cast<const sockaddr*>(&address.address), address.length);
            error = errno;
        }))
        return false;
    if (rc == 0)
        return true;
    if (error != EINPROGRESS && error != EINTR)
        return false;
    // The kernel's own connect time-out ends a connect that nobody answers.
    if (WaitForSocket(session.socket, POLLOUT, std::nullopt) != WaitResult::Ready)
        return false;
    int so_error = 0;
    socklen_t length = sizeof so_error;
    if (getsockopt(session.socket, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0)
        return false;
    return so_error == 0;
}

// Every address of the server in the resolver's order, each on a fresh socket of its family.
bool ConnectSocket(SmtpSession& session)
{
    bool first = true;
    for (const ServerAddress& address : session.addresses) {
        if (Cancelled())
            return false;
        const int family = address.address.ss_family;
        int socket_family = AF_UNSPEC;
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (session.socket >= 0 && getsockname(session.socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            socket_family = bound.ss_family;
        if (!first || socket_family != family) {
            int fresh = -1;
            if (!UnlessCancelled([&] {
                    if (session.socket >= 0)
                        close(session.socket);
                    session.socket = fresh = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                }))
                return false;
            if (fresh < 0)
                continue;
        }
        first = false;
        if (ConnectSocketTo(session, address))
            return true;
    }
    return false;
}

std::mutex g_trust_mutex;
std::optional<std::string> g_trusted_ca_file;

// The certificate must be checked when a login follows or the setting asks for TLS; a mail
// server met on port 25 without either still gets an encrypted, unchecked connection, as
// mail servers among themselves do.
bool MustVerify(const SmtpSession& session)
{
    return !session.setting.user.empty() || session.setting.security != MailSecurity::None;
}

// The TLS handshake on the connected socket. False with NotTrusted or NoEncryption on the
// session when it fails; nothing goes in clear text after that.
bool StartTls(SmtpSession& session)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        session.fault = LinkFault::NoEncryption;
        return false;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    const bool verify = MustVerify(session);
    {
        std::lock_guard lock(g_trust_mutex);
        if (g_trusted_ca_file)
            SSL_CTX_load_verify_locations(context, g_trusted_ca_file->c_str(), nullptr);
        else
            SSL_CTX_set_default_verify_paths(context);
    }
    SSL_CTX_set_verify(context, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    SSL* tls = SSL_new(context);
    SSL_CTX_free(context);  // the connection keeps its own reference
    if (tls == nullptr) {
        session.fault = LinkFault::NoEncryption;
        return false;
    }
    SSL_set_fd(tls, session.socket);
    in6_addr ip6{};
    in_addr ip4{};
    const bool literal = inet_pton(AF_INET6, session.host.c_str(), &ip6) == 1 ||
                         inet_pton(AF_INET, session.host.c_str(), &ip4) == 1;
    if (!literal)
        SSL_set_tlsext_host_name(tls, session.host.c_str());
    if (verify) {
        if (literal)
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), session.host.c_str());
        else
            SSL_set1_host(tls, session.host.c_str());
    }
    const auto deadline = DeadlineIn(ReplyTimeoutMs());
    for (;;) {
        int rc = 0;
        int error = SSL_ERROR_SSL;
        if (!UnlessCancelled([&] {
                ERR_clear_error();
                rc = SSL_connect(tls);
                error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(tls, rc);
            })) {
            SSL_free(tls);
            return false;
        }
        if (rc == 1)
            break;
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const bool untrusted = verify && SSL_get_verify_result(tls) != X509_V_OK;
            session.fault = untrusted ? LinkFault::NotTrusted : LinkFault::NoEncryption;
            SSL_free(tls);
            return false;
        }
        const WaitResult waited =
            WaitForSocket(session.socket, error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline);
        if (waited != WaitResult::Ready) {
            if (waited == WaitResult::TimedOut)
                session.fault = LinkFault::NoEncryption;
            SSL_free(tls);
            return false;
        }
    }
    session.tls = tls;
    return true;
}

void Status(SmtpSession& session, std::string_view text)
{
    UnlessCancelled([&] { session.page->SetStatusText(text); });
}

void Step(SmtpSession& session)
{
    UnlessCancelled([&] { session.page->StepProgress(); });
}

std::optional<std::uint16_t> LookUpSmtpService()
{
    {
        std::lock_guard lock(g_service_mutex);
        if (g_service_override) {
            if (!g_service_override->known)
                return std::nullopt;
            return htons(g_service_override->port);
        }
    }
    servent entry{};
    servent* result = nullptr;
    char buffer[1024];
    if (getservbyname_r("smtp", "tcp", &entry, buffer, sizeof buffer, &result) != 0 || result == nullptr)
        return std::nullopt;
    return static_cast<std::uint16_t>(result->s_port);
}

std::mutex g_hosts_mutex;
std::optional<std::vector<std::string>> g_host_addresses;

std::vector<ServerAddress> LookUpHost(const char* name);

std::vector<ServerAddress> ResolveOne(const char* name, bool numeric)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = numeric ? AI_NUMERICHOST : 0;
    addrinfo* list = nullptr;
    std::vector<ServerAddress> addresses;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr)
        return addresses;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || entry->ai_addr == nullptr ||
            entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ServerAddress address;
        std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(list);
    return addresses;
}

// Every address of the name, IPv6 and IPv4, in the resolver's order.
std::vector<ServerAddress> LookUpHost(const char* name)
{
    std::optional<std::vector<std::string>> fixed;
    {
        std::lock_guard lock(g_hosts_mutex);
        fixed = g_host_addresses;
    }
    if (!fixed || *name == '\0')
        return ResolveOne(name, false);
    std::vector<ServerAddress> addresses;
    for (const std::string& address : *fixed)
        for (const ServerAddress& one : ResolveOne(address.c_str(), true))
            addresses.push_back(one);
    return addresses;
}

void SetPort(ServerAddress& address, std::uint16_t port_network_order)
{
    if (address.address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address.address)->sin6_port = port_network_order;
    else
        reinterpret_cast<sockaddr_in*>(&address.address)->sin_port = port_network_order;
}

}  // namespace

SmtpSession::~SmtpSession()
{
    if (tls != nullptr)
        SSL_free(tls);
    if (socket >= 0)
        close(socket);
}

std::uint16_t StandardPort(MailSecurity security)
{
    switch (security) {
    case MailSecurity::StartTls:
        return kSubmissionPort;
    case MailSecurity::Tls:
        return kSubmissionsPort;
    case MailSecurity::None:
        break;
    }
    return kPlainPort;
}

void OverrideHostAddresses(std::optional<std::vector<std::string>> addresses)
{
    std::lock_guard lock(g_hosts_mutex);
    g_host_addresses = std::move(addresses);
}

void OverrideTrustedCertificates(std::optional<std::string> ca_file)
{
    std::lock_guard lock(g_trust_mutex);
    g_trusted_ca_file = std::move(ca_file);
}

void OverrideSmtpService(std::optional<SmtpServiceOverride> service)
{
    std::lock_guard lock(g_service_mutex);
    g_service_override = service;
}

std::unique_ptr<SmtpSession> OpenSession(SendPageReport& page, std::string_view mail_server,
                                         const OutgoingServer& setting)
{
    auto session = std::make_unique<SmtpSession>();
    session->page = &page;
    session->status = SESSION_OK;
    session->setting = setting;
    // Port 465 speaks TLS from the first byte, whatever else the setting says.
    if (setting.port == kSubmissionsPort)
        session->setting.security = MailSecurity::Tls;

    session->socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (session->socket < 0) {
        session->status = SESSION_NO_SOCKET;
        return session;
    }

    const std::size_t length = std::min(mail_server.size(), kReplyBufferSize - 1);
    std::copy_n(mail_server.data(), length, session->reply.data());
    session->reply[length] = '\0';
    // A name cut at an embedded NUL is what a C text would be too.
    session->host = session->reply.data();
    session->addresses = LookUpHost(session->reply.data());
    if (session->addresses.empty()) {
        session->status = SESSION_NO_HOST;
        return session;
    }

    Step(*session);

    // A setting that names its port, or asks for encryption, says where; otherwise the
    // "smtp" service does, as designed.
    if (session->setting.port != 0)
        session->service_entry = htons(session->setting.port);
    else if (session->setting.security != MailSecurity::None)
        session->service_entry = htons(StandardPort(session->setting.security));
    else
        session->service_entry = LookUpSmtpService();
    if (!session->service_entry) {
        session->status = SESSION_NO_SERVICE;
        return session;
    }
    for (ServerAddress& address : session->addresses)
        SetPort(address, *session->service_entry);
    Step(*session);
    return session;
}

int ConnectSession(SmtpSession& session)
{
    Step(session);
    if (!ConnectSocket(session)) {
        Status(session, "Error on connect");
        ShowFailure(session, kCodeConnect);
        return -1;
    }
    Step(session);
    if (session.setting.security == MailSecurity::Tls && !StartTls(session)) {
        ShowFailure(session, FaultCode(session.fault));
        return 0;
    }
    session.awaiting_reply = true;
    return ReadReply(session, ReplyWanted::Greeting) == 1 ? 1 : 0;
}

int ReadReply(SmtpSession& session, ReplyWanted wanted)
{
    const WholeReply reply =
        session.fault == LinkFault::None ? ReadWholeReply(session, DeadlineIn(ReplyTimeoutMs())) : WholeReply{};
    if (!reply.complete) {
        // No reply to accept. A connection that is lost says so; a cancel shows nothing.
        if (session.fault != LinkFault::None)
            ShowFailure(session, FaultCode(session.fault));
        return 0;
    }
    switch (Judge(reply.code, wanted)) {
    case Verdict::Accepted:
        return 1;
    case Verdict::Refused:
        ShowFailure(session, kCodeRefused);
        return 0;
    case Verdict::Foreign:
        break;
    }
    session.fault = LinkFault::NotSmtp;
    ShowFailure(session, kCodeNotSmtp);
    return 0;
}

namespace {

// The code of one whole reply, or -1 with the fault (or a cancel) on the session.
int ReadCode(SmtpSession& session)
{
    if (session.fault != LinkFault::None)
        return -1;
    const WholeReply reply = ReadWholeReply(session, DeadlineIn(ReplyTimeoutMs()));
    return reply.complete ? reply.code : -1;
}

// Ends the secure part of the greeting with `fault` and its failure text.
int Fail(SmtpSession& session, LinkFault fault)
{
    if (session.fault == LinkFault::None)
        session.fault = fault;
    if (!Cancelled())
        ShowFailure(session, FaultCode(session.fault));
    return 0;
}

// The extension keyword of an EHLO reply line ("250-STARTTLS", "250 AUTH PLAIN LOGIN"), in
// capitals, with what follows it.
std::pair<std::string, std::string> Extension(std::string_view line)
{
    std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view();
    const std::size_t end = text.find_first_of(" =");
    std::string keyword(text.substr(0, end));
    for (char& c : keyword)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string rest = end == std::string_view::npos ? std::string() : std::string(text.substr(end + 1));
    for (char& c : rest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {keyword, rest};
}

bool Offers(const std::vector<std::string>& ehlo, std::string_view keyword, std::string_view word = {})
{
    for (std::size_t i = 1; i < ehlo.size(); ++i) {
        const auto [name, rest] = Extension(ehlo[i]);
        if (name != keyword)
            continue;
        if (word.empty())
            return true;
        std::string_view words = rest;
        while (!words.empty()) {
            const std::size_t space = words.find(' ');
            if (words.substr(0, space) == word)
                return true;
            if (space == std::string_view::npos)
                break;
            words.remove_prefix(space + 1);
        }
    }
    return false;
}

std::string Base64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

// A text that held a secret, wiped before it goes.
struct Secret {
    std::string text;
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

// AUTH PLAIN, else AUTH LOGIN; only ever inside TLS.
int LogIn(SmtpSession& session, const std::vector<std::string>& ehlo, std::string_view password)
{
    const std::string& user = session.setting.user;
    if (Offers(ehlo, "AUTH", "PLAIN")) {
        Secret credentials{std::string(1, '\0') + user + std::string(1, '\0') + std::string(password)};
        Secret line{"AUTH PLAIN " + Base64(credentials.text) + "\r\n"};
        if (!SendCommand(session, line.text))
            return Fail(session, LinkFault::Closed);
    } else if (Offers(ehlo, "AUTH", "LOGIN")) {
        if (!SendCommand(session, "AUTH LOGIN\r\n") || ReadCode(session) != 334)
            return Fail(session, session.fault != LinkFault::None ? session.fault : LinkFault::LoginRefused);
        if (!SendCommand(session, Base64(user) + "\r\n") || ReadCode(session) != 334)
            return Fail(session, session.fault != LinkFault::None ? session.fault : LinkFault::LoginRefused);
        Secret line{Base64(password) + "\r\n"};
        if (!SendCommand(session, line.text))
            return Fail(session, LinkFault::Closed);
    } else {
        return Fail(session, LinkFault::LoginRefused);  // no way to log in that we may use
    }
    const int code = ReadCode(session);
    if (code / 100 == 2)
        return 1;
    return Fail(session, session.fault != LinkFault::None ? session.fault : LinkFault::LoginRefused);
}

}  // namespace

int GreetAndSecure(SmtpSession& session, std::string_view helo_name, std::string_view password)
{
    const std::string ehlo_line = "EHLO " + std::string(helo_name) + "\r\n";
    SendCommand(session, ehlo_line);
    int code = ReadCode(session);
    if (code < 0)
        return Fail(session, session.fault);
    std::vector<std::string> ehlo;
    if (code / 100 == 5) {
        // A server that knows no EHLO gets the designed HELO, and no more than that.
        SendCommand(session, "HELO " + std::string(helo_name) + "\r\n");
        if (ReadReply(session) != 1)
            return 0;
    } else if (code / 100 == 4) {
        ShowFailure(session, kCodeRefused);
        return 0;
    } else if (code / 100 != 2) {
        return Fail(session, LinkFault::NotSmtp);
    } else {
        ehlo = session.reply_lines;
    }

    const bool wants_tls = session.setting.security != MailSecurity::None || !session.setting.user.empty();
    if (session.tls == nullptr && Offers(ehlo, "STARTTLS")) {
        SendCommand(session, "STARTTLS\r\n");
        code = ReadCode(session);
        // Bytes beyond the go-ahead would be taken as part of the encrypted talk, or
        // were put there by someone on the way: either way no encryption can start.
        if (code < 0 && session.fault == LinkFault::NotSmtp)
            session.fault = LinkFault::NoEncryption;
        if (code < 0)
            return Fail(session, session.fault);
        // Offered and then refused, or broken: never on in clear text.
        if (code != 220)
            return Fail(session, LinkFault::NoEncryption);
        if (!StartTls(session))
            return Fail(session, session.fault);
        SendCommand(session, ehlo_line);
        code = ReadCode(session);
        if (code < 0)
            return Fail(session, session.fault);
        if (code / 100 != 2) {
            ShowFailure(session, kCodeRefused);
            return 0;
        }
        ehlo = session.reply_lines;
    }
    if (session.tls == nullptr && wants_tls)
        return Fail(session, LinkFault::NoEncryption);
    if (!session.setting.user.empty())
        return LogIn(session, ehlo, password);
    return 1;
}

bool SendCommand(SmtpSession& session, std::string_view line)
{
    if (session.socket < 0 || session.fault != LinkFault::None || session.awaiting_reply)
        return false;
    // Whatever arrived since the last reply was not asked for.
    char chunk[256];
    std::size_t got = 0;
    const Io io = TryRead(session, chunk, sizeof chunk, got);
    if (io == Io::Stopped)
        return false;
    if (io == Io::Done) {
        session.inbox.append(chunk, got);
        session.fault = LinkFault::NotSmtp;
        return false;
    }
    if (io == Io::Ended || io == Io::Failed) {
        session.fault = LinkFault::Closed;
        return false;
    }
    // A command a cancel kept from going out has no reply to wait for.
    session.awaiting_reply = SendText(session, line);
    return session.awaiting_reply;
}

bool SendText(SmtpSession& session, std::string_view text)
{
    if (session.socket < 0 || session.fault != LinkFault::None)
        return false;
    const auto deadline = DeadlineIn(ReplyTimeoutMs());
    std::size_t sent = 0;
    while (sent < text.size()) {
        std::size_t put = 0;
        const Io io = TryWrite(session, text.data() + sent, text.size() - sent, put);
        if (io == Io::Done) {
            sent += put;
            continue;
        }
        if (io == Io::Stopped)
            return false;
        if (io == Io::Failed || io == Io::Ended) {
            session.fault = LinkFault::Closed;
            return false;
        }
        const WaitResult waited = WaitForSocket(session.socket, io == Io::WantRead ? POLLIN : POLLOUT, deadline);
        if (waited == WaitResult::TimedOut)
            session.fault = LinkFault::NoAnswer;  // the server takes nothing more
        if (waited != WaitResult::Ready)
            return false;
    }
    return true;
}

int QuitSession(SmtpSession& session)
{
    std::copy(kQuit.begin(), kQuit.end(), session.reply.begin());
    session.reply[kQuit.size()] = '\0';
    // The answer is not examined; it is read whole, for a server that waits to be heard out.
    if (SendText(session, kQuit))
        ReadWholeReply(session, DeadlineIn(std::min(kQuitTimeoutMs, ReplyTimeoutMs())));
    return 1;
}

void CloseSession(SmtpSession& session)
{
    int result = 0;
    if (!UnlessCancelled([&] {
            if (session.tls != nullptr) {
                SSL_shutdown(session.tls);  // one try: the close notice, not awaited
                SSL_free(session.tls);
                session.tls = nullptr;
            }
            result = close(session.socket);
            session.socket = -1;
        }))
        return;
    if (result != 0)
        ShowFailure(session, kCodeDisconnect);
}

void ShowFailure(SmtpSession& session, std::string_view code)
{
    std::string text(kFailurePrefix);
    text += code;
    Status(session, text);
}

SmtpSession* CurrentSession() { return g_current_session.get(); }

void SetCurrentSession(std::unique_ptr<SmtpSession> session) { g_current_session = std::move(session); }

void ReleaseSession(SmtpSession* session)
{
    if (session != nullptr && session == g_current_session.get())
        g_current_session.reset();
}

std::unique_ptr<SmtpSession> TakeCurrentSession() { return std::move(g_current_session); }

std::string_view FaultCode(LinkFault fault)
{
    switch (fault) {
    case LinkFault::NoAnswer:
        return kCodeNoAnswer;
    case LinkFault::Closed:
        return kCodeClosed;
    case LinkFault::NotSmtp:
        return kCodeNotSmtp;
    case LinkFault::NotTrusted:
        return kCodeNotTrusted;
    case LinkFault::LoginRefused:
        return kCodeLoginRefused;
    case LinkFault::NoEncryption:
        return kCodeNoEncryption;
    case LinkFault::None:
        break;
    }
    return {};
}

int ReplyTimeoutMs() { return g_reply_timeout_ms.load(); }

void OverrideReplyTimeout(std::optional<int> timeout_ms) { g_reply_timeout_ms = timeout_ms.value_or(kReplyTimeoutMs); }

int EndOfDataTimeoutMs() { return g_end_of_data_timeout_ms.load(); }

void OverrideEndOfDataTimeout(std::optional<int> timeout_ms)
{
    g_end_of_data_timeout_ms = timeout_ms.value_or(kEndOfDataTimeoutMs);
}

SendPageReport& SilentPage()
{
    static NoPage page;
    return page;
}

MailEnd EndMail(SmtpSession& session, bool void_first, const std::function<void()>& accepted)
{
    // A worker stopped between a command and its reply leaves that reply to be heard out
    // first: nothing goes to the server before it.
    if (session.awaiting_reply && session.fault == LinkFault::None)
        ReadWholeReply(session, DeadlineIn(ReplyTimeoutMs()));
    // The results of these two sends are not examined: the answer, or its absence, tells.
    if (void_first)
        SendText(session, kVoidLine);
    SendText(session, kEndOfData);
    const MailEnd end = ReadFinalReply(session);
    if (end == MailEnd::Accepted) {
        if (accepted)
            UnlessCancelled(accepted);
        // The mail is the server's now: whatever QUIT and the close bring is not shown.
        session.page = &SilentPage();
        QuitSession(session);
        CloseSession(session);
        return end;
    }
    if (!Cancelled())
        ShowFailure(session, end == MailEnd::Refused ? kCodeRefused : FaultCode(session.fault));
    CloseSession(session);
    return end;
}

MailEnd FinishSession()
{
    std::unique_ptr<SmtpSession> session = TakeCurrentSession();
    if (session == nullptr)
        return MailEnd::Accepted;
    return EndMail(*session, false);
}

}  // namespace reg
