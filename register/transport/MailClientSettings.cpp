/*
 * Reads the outgoing SMTP server that a user's msmtp or Thunderbird settings name, by parsing
 * their text files only. Small text helpers (trimming, line splitting, port and switch parsing,
 * quoted arguments, INI sections, pref lines) feed two readers. One replays an msmtp file into
 * account records and takes the account "default". The other follows profiles.ini to a profile's
 * prefs.js and reads the prefs of its default SMTP server. MailClientSmtpSetting tries the msmtp
 * places before the Thunderbird ones and returns the first setting found.
 */
#include "register/transport/MailClientSettings.h"

#include "platform/profile/Profile.h"

#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

namespace reg {

namespace {

namespace fs = std::filesystem;

std::string_view Trim(std::string_view text)
{
    // Strips spaces, tabs, CR and LF from both ends, so " a b\r" becomes "a b"; text made only of
    // these gives an empty view.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Ordinary files only, bounded, never blocking: a pipe at ~/.msmtprc must not hold the send.
std::optional<std::string> ReadFile(const fs::path& file) { return platform::ReadProfileBytes(file.string()); }

// A port as a setting writes it: 1 to 65535 in digits, else nothing.
std::optional<std::uint16_t> PortOf(std::string_view text)
{
    text = Trim(text);
    // A valid port has at most five digits, and this cap also keeps the sum far below the range of
    // unsigned. "587" gives 587, while "", "0", "70000" and "25a" give nothing.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool IsOn(std::string_view text)
{
    text = Trim(text);
    // Any other word, "off" included, counts as off.
    return text.empty() || text == "on";  // msmtp takes a bare command as "on"
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // Splits on LF only, so a CRLF line keeps its CR until the caller's Trim. "a\n\nb" gives "a",
    // "" and "b"; a final LF adds no empty line, and empty text gives no lines.
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// msmtp's argument: the rest of the line, optionally in double quotes.
std::string MsmtpArgument(std::string_view text)
{
    text = Trim(text);
    // Only text that both starts and ends with a quote is unquoted. Inside it a backslash is
    // dropped and the next character kept, so "a\"b" gives a"b, while a backslash just before the
    // closing quote stays.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == '\\' && i + 2 < text.size())
                ++i;
            out += text[i];
        }
        return out;
    }
    return std::string(text);
}

std::optional<std::string> NonEmpty(std::optional<std::string> value)
{
    if (value && Trim(*value).empty())
        return std::nullopt;
    return value;
}

fs::path Home()
{
    const char* home = std::getenv("HOME");
    return home != nullptr ? fs::path(home) : fs::path();
}

// --- Thunderbird ---------------------------------------------------------------------

using IniSections = std::map<std::string, std::map<std::string, std::string>>;

// A std::map returns the sections sorted, so `order` keeps the order in which each name first
// appears. Keys before any header go to the section "", a repeated section adds to the first one,
// and emplace keeps the first value of a repeated key.
IniSections ReadIni(std::string_view text, std::vector<std::string>& order)
{
    IniSections sections;
    std::string current;
    for (std::string_view line : Lines(text)) {
        line = Trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            current = std::string(line.substr(1, line.size() - 2));
            if (!sections.contains(current))
                order.push_back(current);
            sections[current];
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        sections[current].emplace(std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1))));
    }
    return sections;
}

std::optional<fs::path> DefaultProfile(const fs::path& dir)
{
    const auto text = ReadFile(dir / "profiles.ini");
    if (!text)
        return std::nullopt;
    std::vector<std::string> order;
    IniSections ini = ReadIni(*text, order);
    auto resolve = [&](const std::string& path, bool relative) { return relative ? dir / path : fs::path(path); };

    // The profile this installation uses ("Install..." sections) comes first; its path is
    // relative to the folder.
    for (const std::string& name : order)
        if (name.starts_with("Install") && ini[name].contains("Default"))
            return resolve(ini[name]["Default"], true);

    // With no Install section that has Default, the first Profile section in file order with
    // Default=1 wins, else the first one that has a Path. A missing IsRelative compares as "" and
    // so counts as relative.
    std::optional<fs::path> first;
    for (const std::string& name : order) {
        if (!name.starts_with("Profile") || !ini[name].contains("Path"))
            continue;
        auto& section = ini[name];
        const fs::path path = resolve(section["Path"], section["IsRelative"] != "0");
        if (section["Default"] == "1")
            return path;
        if (!first)
            first = path;
    }
    return first;
}

// One user_pref("name", value); with the value of a string decoded.
bool ParsePref(std::string_view line, std::string& name, std::string& value)
{
    line = Trim(line);
    if (!line.starts_with("user_pref(") && !line.starts_with("pref("))
        return false;
    line.remove_prefix(line.find('(') + 1);
    auto read_string = [&](std::string& out) {
        line = Trim(line);
        if (line.empty() || line.front() != '"')
            return false;
        out.clear();
        // A backslash takes the next character literally, with \n turned into a line break. The
        // string ends at the first unescaped quote, and the view then starts just after it; a
        // missing closing quote fails the line.
        for (std::size_t i = 1; i < line.size(); ++i) {
            char c = line[i];
            if (c == '\\' && i + 1 < line.size()) {
                c = line[++i];
                if (c == 'n')
                    c = '\n';
            } else if (c == '"') {
                line.remove_prefix(i + 1);
                return true;
            }
            out += c;
        }
        return false;
    };
    if (!read_string(name))
        return false;
    line = Trim(line);
    if (line.empty() || line.front() != ',')
        return false;
    line.remove_prefix(1);
    // With no ')' the whole rest is kept; user_pref("a", 3); gives "3".
    if (!read_string(value)) {
        // Numbers and booleans: not needed, kept as their text.
        value = std::string(Trim(line.substr(0, line.find(')'))));
    }
    return true;
}

}  // namespace

std::optional<MailClientSetting> MsmtpDefaultSetting(const fs::path& config_file)
{
    const auto text = ReadFile(config_file);
    if (!text)
        return std::nullopt;

    // What msmtp reads; every other command (passwordeval and the like) is of no interest
    // here, and none is ever carried out.
    struct Account {
        std::optional<std::string> host;
        std::optional<std::string> port;
        bool tls = false;
        bool starttls = true;
        bool auth = false;
        std::string user;
    };
    Account defaults;
    std::map<std::string, Account> accounts;
    // Commands before the first "defaults" or "account" line go to the defaults too.
    Account* current = &defaults;

    for (std::string_view line : Lines(*text)) {
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        const auto space = line.find_first_of(" \t");
        const std::string_view command = line.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (command == "defaults") {
            // Only accounts declared after this point see the changes, because each account copies
            // the defaults when it is declared.
            current = &defaults;
        } else if (command == "account") {
            const auto colon = rest.find(':');
            const std::string name(Trim(rest.substr(0, colon)));
            Account account = defaults;
            if (colon != std::string_view::npos) {
                // "account name : parent[, parent]" starts from the parents' settings.
                std::string_view parents = rest.substr(colon + 1);
                while (!parents.empty()) {
                    const auto comma = parents.find(',');
                    const std::string parent(Trim(parents.substr(0, comma)));
                    // Each known parent replaces the account wholesale, so in "account default :
                    // a, b" with both declared, the settings of b win; an undeclared parent is
                    // skipped.
                    if (auto it = accounts.find(parent); it != accounts.end())
                        account = it->second;
                    if (comma == std::string_view::npos)
                        break;
                    parents.remove_prefix(comma + 1);
                }
            }
            // Declaring a name again restarts that account. The pointer into the map stays valid
            // while later accounts are inserted.
            accounts[name] = account;
            current = &accounts[name];
        } else if (command == "host") {
            current->host = MsmtpArgument(rest);
        } else if (command == "port") {
            current->port = MsmtpArgument(rest);
        } else if (command == "tls") {
            current->tls = IsOn(rest);
        } else if (command == "tls_starttls") {
            current->starttls = IsOn(rest);
        } else if (command == "auth") {
            // Any argument but "off", including a bare "auth" or a method name, turns login on.
            current->auth = Trim(rest) != "off";
        } else if (command == "user") {
            current->user = MsmtpArgument(rest);
        }
    }
    const auto found = accounts.find("default");
    // Only an account named "default" counts, and only with a host that is more than blanks; a
    // host inherited from the defaults is enough.
    if (found == accounts.end() || !NonEmpty(found->second.host))
        return std::nullopt;
    const Account& account = found->second;
    MailClientSetting setting;
    setting.host = *account.host;
    // With tls off the result is None, whatever tls_starttls says. With tls on it is StartTls,
    // unless tls_starttls is off, which gives Tls.
    setting.server.security = !account.tls ? MailSecurity::None
                              : account.starttls ? MailSecurity::StartTls
                                                 : MailSecurity::Tls;
    setting.server.port = PortOf(account.port.value_or("")).value_or(StandardPort(setting.server.security));
    // A user line counts only when auth is on.
    if (account.auth)
        setting.server.user = account.user;
    return setting;
}

std::optional<std::string> MsmtpDefaultHost(const fs::path& config_file)
{
    auto setting = MsmtpDefaultSetting(config_file);
    if (!setting)
        return std::nullopt;
    return setting->host;
}

std::optional<MailClientSetting> ThunderbirdDefaultSmtpSetting(const fs::path& thunderbird_dir)
{
    const auto profile = DefaultProfile(thunderbird_dir);
    if (!profile)
        return std::nullopt;
    const auto text = ReadFile(*profile / "prefs.js");
    if (!text)
        return std::nullopt;
    std::map<std::string, std::string> prefs;
    for (std::string_view line : Lines(*text)) {
        std::string name;
        std::string value;
        if (ParsePref(line, name, value))
            prefs[name] = value;  // a later line wins, as when the file is loaded
    }
    std::string server;
    // The named default server is used when it is not empty; otherwise the first name in the comma
    // list mail.smtpservers, so "smtp2,smtp1" gives smtp2.
    if (auto it = prefs.find("mail.smtp.defaultserver"); it != prefs.end() && !it->second.empty()) {
        server = it->second;
    } else if (auto list = prefs.find("mail.smtpservers"); list != prefs.end()) {
        server = std::string(Trim(std::string_view(list->second).substr(0, list->second.find(','))));
    }
    if (server.empty())
        return std::nullopt;
    const std::string prefix = "mail.smtpserver." + server + ".";
    const auto pref = [&](const char* name) -> std::optional<std::string> {
        const auto it = prefs.find(prefix + name);
        if (it == prefs.end())
            return std::nullopt;
        return it->second;
    };
    const auto host = NonEmpty(pref("hostname"));
    if (!host)
        return std::nullopt;
    MailClientSetting setting;
    setting.host = *host;
    // A missing try_ssl reads as "0"; every value but 2 and 3 means no required encryption.
    const std::string try_ssl(Trim(pref("try_ssl").value_or("0")));
    setting.server.security = try_ssl == "2"   ? MailSecurity::StartTls
                              : try_ssl == "3" ? MailSecurity::Tls
                                               : MailSecurity::None;
    // A missing or invalid port gives the standard port of the chosen security. A missing
    // authMethod is not "1", so the username is still taken, even when it is empty.
    setting.server.port = PortOf(pref("port").value_or("")).value_or(StandardPort(setting.server.security));
    // Method 1 is "no authentication"; any other logs in with the username.
    if (Trim(pref("authMethod").value_or("")) != "1")
        setting.server.user = std::string(Trim(pref("username").value_or("")));
    return setting;
}

std::optional<std::string> ThunderbirdDefaultSmtpHost(const fs::path& thunderbird_dir)
{
    auto setting = ThunderbirdDefaultSmtpSetting(thunderbird_dir);
    if (!setting)
        return std::nullopt;
    return setting->host;
}

// Each msmtp file is tried in turn, and the first with a usable default account wins. Thunderbird
// is read only when no msmtp file gives one.
std::optional<MailClientSetting> MailClientSmtpSetting()
{
    const fs::path home = Home();
    std::vector<fs::path> msmtp_files;
    if (!home.empty())
        msmtp_files.push_back(home / ".msmtprc");
    // An empty XDG_CONFIG_HOME counts as unset, so the ~/.config place is tried instead.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0')
        msmtp_files.push_back(fs::path(xdg) / "msmtp" / "config");
    else if (!home.empty())
        msmtp_files.push_back(home / ".config" / "msmtp" / "config");
    for (const fs::path& file : msmtp_files)
        if (auto setting = MsmtpDefaultSetting(file))
            return setting;

    // Every Thunderbird place lies below the home folder, so without HOME nothing more is tried.
    if (home.empty())
        return std::nullopt;
    for (const fs::path& dir : {home / ".thunderbird", home / "snap" / "thunderbird" / "common" / ".thunderbird",
                                home / ".var" / "app" / "org.mozilla.Thunderbird" / ".thunderbird"})
        if (auto setting = ThunderbirdDefaultSmtpSetting(dir))
            return setting;
    return std::nullopt;
}

std::optional<std::string> MailClientSmtpHost()
{
    auto setting = MailClientSmtpSetting();
    if (!setting)
        return std::nullopt;
    return setting->host;
}

}  // namespace reg
