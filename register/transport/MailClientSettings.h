#pragma once

// The outgoing server of the mail clients a Linux user keeps settings for. Only reads text
// files: nothing they name (msmtp's eval commands, a sendmail path) is ever run.

#include "register/transport/OutgoingServer.h"

#include <filesystem>
#include <optional>
#include <string>

namespace reg {

// An outgoing server as a mail client's setting names it.
struct MailClientSetting {
    std::string host;
    OutgoingServer server;  // port, encryption and user; a port given as nonsense is the standard one
};

// The settings are read as register.dat is: ordinary files only, at most their first
// megabyte, never waiting on a pipe or a device.

// msmtp's account "default" in one configuration file (host, port, tls, tls_starttls, auth,
// user), with its "defaults" section and inherited accounts ("account default : other").
std::optional<MailClientSetting> MsmtpDefaultSetting(const std::filesystem::path& config_file);
// Its `host` alone.
std::optional<std::string> MsmtpDefaultHost(const std::filesystem::path& config_file);

// The hostname of the default SMTP server of Thunderbird's default profile below
// `thunderbird_dir` (the folder holding profiles.ini).
std::optional<std::string> ThunderbirdDefaultSmtpHost(const std::filesystem::path& thunderbird_dir);
// That server's hostname, port, try_ssl (0 none, 2 STARTTLS, 3 TLS), authMethod and username.
std::optional<MailClientSetting> ThunderbirdDefaultSmtpSetting(const std::filesystem::path& thunderbird_dir);

// Tries ~/.msmtprc, $XDG_CONFIG_HOME/msmtp/config (else ~/.config/msmtp/config), then
// Thunderbird's profiles (~/.thunderbird and the snap and flatpak places). Empty hosts
// do not count.
std::optional<std::string> MailClientSmtpHost();
std::optional<MailClientSetting> MailClientSmtpSetting();

}  // namespace reg
