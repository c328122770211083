#pragma once
// A mailbox on an IMAP server, read over TLS and only read: it is opened
// with EXAMINE and its mails fetched with BODY.PEEK, so no flag changes and
// nothing is moved or deleted. libcurl makes the connection, checks the
// server's certificate and logs in; the few commands after that are sent on
// that connection, since libcurl's own fetch would mark every mail as seen.

#include "register/decipher/MailSource.h"

#include <memory>
#include <optional>
#include <string>

namespace decipher {

struct ImapOptions {
    // imaps://USER@HOST[:PORT]/MAILBOX, optionally ending ";UID=N" for one mail.
    std::string url;
    // A file whose first line is the password; without it ~/.netrc is read.
    std::optional<std::string> passwordFile;
    // The certificates to trust instead of the system's.
    std::optional<std::string> caFile;
};

class ImapMailbox : public MailSource {
public:
    // Connects, logs in and opens the mailbox read-only. Nothing, with one
    // line in `error`, when the address is no imaps:// mailbox, the password
    // file is not the owner's alone, or the server cannot be reached, refuses
    // the login, is not trusted or has no such mailbox. libcurl lives in the
    // imap module, loaded here.
    static std::unique_ptr<ImapMailbox> Open(const ImapOptions& options, std::string& error);

    // The mailbox as the ledger remembers it: imaps://USER@HOST:PORT/MAILBOX.
    const std::string& name() const { return name_; }
    unsigned long long uidValidity() const { return uidValidity_; }
    // The one UID the address named, if it named one.
    std::optional<unsigned long long> namedUid() const { return namedUid_; }

    // Starts fetching the mails whose UID is `firstUid` or more (only the
    // named one when the address named one); Next then gives them one at a
    // time as they arrive.
    virtual bool Start(unsigned long long firstUid, std::string& error) = 0;

protected:
    ImapMailbox() = default;
    std::string name_;
    unsigned long long uidValidity_ = 0;
    std::optional<unsigned long long> namedUid_;
};

}  // namespace decipher
