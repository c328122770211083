#pragma once

// The outgoing server of the mail clients a Linux user keeps settings for. Only reads text
// files: nothing they name (msmtp's eval commands, a sendmail path) is ever run.

#include <filesystem>
#include <optional>
#include <string>

namespace reg {

// The `host` of msmtp's account "default" in one configuration file, with its "defaults"
// section and inherited accounts ("account default : other") taken into account.
std::optional<std::string> MsmtpDefaultHost(const std::filesystem::path& config_file);

// The hostname of the default SMTP server of Thunderbird's default profile below
// `thunderbird_dir` (the folder holding profiles.ini).
std::optional<std::string> ThunderbirdDefaultSmtpHost(const std::filesystem::path& thunderbird_dir);

// Tries ~/.msmtprc, $XDG_CONFIG_HOME/msmtp/config (else ~/.config/msmtp/config), then
// Thunderbird's profiles (~/.thunderbird and the snap and flatpak places). Empty hosts
// do not count.
std::optional<std::string> MailClientSmtpHost();

}  // namespace reg
