#pragma once
// One received mail taken apart: its header fields, its body with the
// transfer encoding undone and the text turned into UTF-8, and the dates the
// mail stores put on it. Mails are handled with LF line ends only; the
// readers turn CR LF into LF before anything here sees them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace decipher {

struct MailHeader {
    std::string_view name;   // as written, without the colon
    std::string value;       // everything after the colon, unfolded (line ends removed)
};

// The character sets a mail may declare that the reader understands.
enum class MailCharset { Unstated, Utf8, Windows1252 };

struct MailParts {
    std::vector<MailHeader> headers;
    // The body as it stands in the mail: from the line after the empty line
    // that ends the header block, or from the first line that is no header.
    std::string_view body;

    // The value of the first field of this name (case-insensitive), if any.
    const std::string* Find(std::string_view name) const;
};

MailParts SplitMail(std::string_view mail);
// The same into `parts`, reusing the memory of the mail split into it before.
void SplitMail(std::string_view mail, MailParts& parts);

struct DecodedBody {
    std::string text;  // UTF-8, LF line ends
    MailCharset charset = MailCharset::Unstated;
};

// The text of the mail, parsed by GMime (its module is loaded by the first
// mail that is more than one plain part, which throws ModuleMissing if it
// cannot be): in a multipart mail, however nested, the first text/plain part that is no attachment (else the first
// text part); its Content-Transfer-Encoding undone and its character set
// (any that iconv knows) turned into UTF-8. ISO-8859-1 is read as
// Windows-1252; a part that states no character set is taken as UTF-8 when
// it is valid UTF-8 and as Windows-1252 otherwise. On failure returns
// nothing and says why in `error`.
std::optional<DecodedBody> DecodeBody(const MailParts& mail, std::string& error);

// `bytes` in `charset` as UTF-8, by the same rules as DecodeBody.
std::optional<std::string> ToUtf8(std::string_view bytes, MailCharset charset);

bool IsValidUtf8(std::string_view text);
std::string Windows1252ToUtf8(std::string_view bytes);

// A field value as a token: blanks around it trimmed, in lower case.
std::string LowerToken(std::string_view text);
// The character set a part declares (nothing declared: Unstated) when it is
// one the reader turns into UTF-8 itself; nothing for the others.
std::optional<MailCharset> KnownCharset(std::string_view declared);
// The text of a body in `charset` as UTF-8 (see ToUtf8); nothing, with the
// reason in `error`, when it is no valid text in it.
std::optional<DecodedBody> BodyAsUtf8(std::string bytes, MailCharset charset, std::string& error);


// An RFC 5322 date ("Sun, 13 Dec 2026 01:56:16 +0100") or an mbox separator
// date ("Sun Dec 13 01:56:16 2026", taken as UTC) as ISO 8601 UTC:
// "2026-12-13T00:56:16Z". Nothing when the text is no such date.
std::optional<std::string> IsoDateFromMail(std::string_view text);
std::optional<std::string> IsoDateFromMboxSeparator(std::string_view text);
std::string IsoDateFromTime(long long secondsSinceEpoch);

// When the mail arrived, as ISO 8601 UTC: the date of the newest Received
// field, else the Date field; nothing when neither holds a date.
std::optional<std::string> ReceivedDate(const MailParts& mail);

// When the mail was first sent, as ISO 8601 UTC: the Date field, else the
// oldest Received field, the one the first server wrote. Unlike ReceivedDate
// it stays the same when the mail is delivered on or copied to another store.
std::optional<std::string> SentDate(const MailParts& mail);

// A header value with its RFC 2047 encoded words ("=?UTF-8?B?...?=")
// decoded, as UTF-8; bytes outside ASCII that are no valid UTF-8 are read
// as Windows-1252.
std::string DecodeHeaderText(std::string_view value);

// `text` with every control character (C0 but TAB, DEL, C1) and every byte
// that is no valid UTF-8 written out as a backslash, "x" and two hex digits
// (C1 characters as "u00" and two), so that what a mail carries cannot act
// on the terminal it is shown on.
std::string EscapeControls(std::string_view text);

}  // namespace decipher
