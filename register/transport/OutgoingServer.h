#pragma once

// How the outgoing mail server is reached, beside its host name in the record: the port,
// the encryption and the user to log in as, as the user's mail client settings name them.

#include <cstdint>
#include <string>

namespace reg {

enum class MailSecurity {
    None,      // clear text at first; STARTTLS all the same whenever the server offers it
    StartTls,  // the setting asks for STARTTLS: no clear-text mail without it
    Tls,       // TLS from the first byte (port 465)
};

struct OutgoingServer {
    std::uint16_t port = 0;  // 0: the "smtp" service's port, as designed
    MailSecurity security = MailSecurity::None;
    std::string user;        // empty: no login

    bool operator==(const OutgoingServer&) const = default;
};

// The standard port of each kind of setting, for a setting that names none or nonsense.
inline constexpr std::uint16_t kPlainPort = 25;
inline constexpr std::uint16_t kSubmissionPort = 587;
inline constexpr std::uint16_t kSubmissionsPort = 465;

std::uint16_t StandardPort(MailSecurity security);

}  // namespace reg
