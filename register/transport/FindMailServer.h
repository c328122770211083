#pragma once

#include "platform/registry/Registry.h"
#include "register/core/FixedText.h"
#include "register/transport/OutgoingServer.h"

#include <array>
#include <string_view>

namespace reg {

// What ReadRegistryString leaves for a key or value that cannot be read.
inline constexpr std::string_view kRegistryFail = "FAIL";
// A value is read through this many bytes; longer data cannot be read.
inline constexpr platform::DWORD kRegistryReadBufferSize = 1000;

// Opens `key_path` below `root`, reads `value_name` (empty: the default value) whatever its
// type, and leaves its text, cut to 255 characters, or "FAIL" in `result`.
void ReadRegistryString(platform::HKEY root, const char* key_path, const char* value_name, Text256& result);

struct MailServerPlace {
    const char* key_path;
    const char* value_name;
};

// The mail clients' settings that name the outgoing server, in the order they are tried
// below HKEY_CURRENT_USER. Account 1 and accounts after 8 are not searched.
inline constexpr std::array<MailServerPlace, 9> kMailServerPlaces = {{
    {"Software\\Microsoft\\Internet Mail and News\\Mail", "Default SMTP Server"},
    {"Software\\Netscape\\Netscape Navigator\\Services", "SMTP_Server"},
    {"Software\\Microsoft\\Internet Account Manager\\Accounts\\00000002", "SMTP Server"},
    {"Software\\Microsoft\\Internet Account Manager\\Accounts\\00000003", "SMTP Server"},
    {"Software\\Microsoft\\Internet Account Manager\\Accounts\\00000004", "SMTP Server"},
    {"Software\\Microsoft\\Internet Account Manager\\Accounts\\00000005", "SMTP Server"},
    {"Software\\Microsoft\\Internet Account Manager\\Accounts\\00000006", "SMTP Server"},
    {"Software\\Microsoft\\Internet Account Manager\\Accounts\\00000007", "SMTP Server"},
    {"Software\\Microsoft\\Internet Account Manager\\Accounts\\00000008", "SMTP Server"},
}};

// Leaves the outgoing mail server in `result`: the first of the registry places that reads
// as something other than "FAIL" (an empty value included), else the outgoing server of the
// user's msmtp or Thunderbird settings, else the fallback mail host. `setting`, when given,
// receives how that server is reached (the registry places and the fallback name only a
// host: port 25, as designed).
void FindMailServer(Text256& result, OutgoingServer* setting = nullptr);

}  // namespace reg
