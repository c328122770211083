#pragma once
// The mails of a mailbox, one at a time: a Maildir (cur/ and new/), an mbox
// file, or files of one mail each. Only the current mail is held in memory.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace decipher {

// A mail larger than this is skipped and reported; registrations are a few
// kilobytes.
inline constexpr std::size_t kMailSizeLimit = 16 * 1024 * 1024;

struct MailItem {
    std::string bytes;   // the mail with LF line ends, mbox quoting undone
    std::string source;  // the file, or "FILE:LINE" of the mail's From line in an mbox
    // When the store says the mail arrived (the mbox From line, the file's
    // time), as ISO 8601 UTC; used when the mail's own fields tell nothing.
    std::optional<std::string> storeDate;
    std::string problem;  // why the mail could not be read, if it could not
};

class MailSource {
public:
    virtual ~MailSource() = default;
    // The next mail into `item`; false after the last.
    virtual bool Next(MailItem& item) = 0;
};

// How an mbox writer kept a body line beginning "From " from reading as the
// next mail's separator. mboxo puts a '>' before "From " only, so a line that
// already began ">From " cannot be told from a quoted one; mboxrd puts one
// more '>' before any run of '>' followed by "From ", and the reader takes one
// off again. The two read alike except where a line has two or more '>'
// before "From ": mboxrd takes one off, mboxo keeps the line as it stands.
enum class MboxFormat { Mboxrd, Mboxo };

// Nothing, with the reason in `error`, when the mailbox cannot be opened.
std::unique_ptr<MailSource> OpenMaildir(const std::string& dir, std::string& error);
std::unique_ptr<MailSource> OpenMbox(const std::string& path, MboxFormat format, std::string& error);
std::unique_ptr<MailSource> OpenMailFiles(std::vector<std::string> paths);

}  // namespace decipher
