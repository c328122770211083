#pragma once
// The registration mail: header lines and body as the SMTP session sends them
// after DATA, with the card fields enciphered and encoded as text.

#include "register/core/RegistrationRecord.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

// Every row that carries a record value is built as if in a line buffer of
// this size: the value is cut to this size minus the length of its label.
inline constexpr std::size_t kLineBufferSize = 256;
// Card values are cut to this length before they are enciphered (256 minus
// the 21-character card label).
inline constexpr std::size_t kCardValueLimit = 235;

// The header rows that follow the Subject row (and the Message-ID row) when
// the mail carries any byte above 127: the text is UTF-8, sent as it is.
inline constexpr char kMimeVersionRow[] = "MIME-Version: 1.0\r\n";
inline constexpr char kContentTypeRow[] = "Content-Type: text/plain; charset=UTF-8\r\n";
inline constexpr char kTransferEncodingRow[] = "Content-Transfer-Encoding: 8bit\r\n";

struct RegistrationMessage {
    // The pieces in sending order; each is one or more whole lines ending in
    // CR LF and is meant to go out with one send: 39 pieces with the four card
    // rows, or 36 for a free registration (one line in their place), one more
    // with a Message-ID row, and three more when the MIME header rows are needed.
    std::vector<std::string> rows;
    // How many pieces precede the progress step: the questionnaire rows end
    // here and the card section begins.
    std::size_t progress_mark = 0;

    std::span<const std::string> BeforeProgressMark() const { return {rows.data(), progress_mark}; }
    std::span<const std::string> AfterProgressMark() const {
        return {rows.data() + progress_mark, rows.size() - progress_mark};
    }
    // The whole message as one text, as the server receives it.
    std::string Text() const;
};

// Builds the message from the record; the card number, expiry and name on
// card go through EncryptCardField with `cipher_key`. A `message_id` (with its
// angle brackets) adds a "Message-ID: " row after the Subject row; an empty
// one adds none. Never fails.
RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key, int processorType,
                                             std::string_view message_id);
// As above, without a Message-ID row.
RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key, int processorType);
// The mail as the wizard sends it: this machine's processor-type code and a
// new Message-ID (see NewMessageId).
RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key);

// A new, unique message identifier for a mail from `record`'s sender:
// "<time.random@domain>", the domain taken from the sender's address, else
// from this machine's name. With a fixed identifier set (below) it returns
// that one, so that a whole mail can be compared byte for byte.
std::string NewMessageId(const RegistrationRecord& record);
// Tests fix the identifier; nullopt brings back new ones.
void OverrideMessageId(std::optional<std::string> message_id);

// `text` as one header value: unchanged when it is all ASCII, else as RFC 2047
// encoded words (UTF-8, base64), each at most 75 characters long and, after
// the first, on a folded line of its own.
std::string HeaderText(std::string_view text);

// Enciphers a card value (up to its first NUL) with the three cipher steps
// and encodes it as (L + 3) / 3 groups of 4 printable characters.
std::string EncryptCardField(std::string_view value, const char* cipher_key);
// The inverse of EncryptCardField with the same key.
std::string DecryptCardField(std::string_view encoded, const char* cipher_key);

// "i386", "i486", "i586", "ALPHA 21064" or "UNKNOWN".
const char* ProcessorName(int processorType);

}  // namespace reg
