// Mail-server discovery over the registry and the mail clients' own settings files.

#include "register/transport/FindMailServer.h"
#include "register/transport/MailClientSettings.h"
#include "register/transport/SmtpSession.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace reg;
namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;

namespace {

// FIXTURE_DIR comes from the build. Every fixture file these tests read lies under its mailserver
// folder, and they are always passed as absolute paths.
const fs::path kFixtures = fs::path(FIXTURE_DIR) / "mailserver";

// Owns one newly made, uniquely named folder under the system temp directory and deletes it with
// all its contents on destruction. The tests use it as HOME, as XDG_CONFIG_HOME or as a scratch
// folder for settings files.
class TempHome {
public:
    TempHome()
    {
        // mkdtemp replaces the trailing six X characters in place, so the pattern must end in
        // exactly those and its buffer must be writable.
        std::string pattern = (fs::temp_directory_path() / "mailserver-test-XXXXXX").string();
        // Throwing here stops the test before it could read or write a folder that other runs
        // share.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempHome()
    {
        // The error_code overload keeps the destructor from throwing when removal fails, for
        // example while a FIFO or folder made by a test is still there.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // Parent folders are made first. The file is written in binary so "\n" stays one byte, and the
    // temporary stream is flushed and closed at the end of the statement, before the path is
    // returned. Writing an existing name truncates it, so one file can be reused across cases.
    fs::path Write(const fs::path& name, const std::string& text) const
    {
        fs::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }

private:
    fs::path path_;
};

// Every test reads a registry and a home folder of its own, never the machine's.
class MailServerTest : public ::testing::Test {
protected:
    // Each test gets an empty in-memory registry installed as the store, and HOME pointing at its
    // own TempHome. XDG_CONFIG_HOME is removed so msmtp's XDG file is looked up under HOME/.config
    // unless a test sets it again. That also undoes any value a previous test left behind.
    void SetUp() override
    {
        registry = std::make_shared<platform::MemoryRegistry>();
        platform::SetRegistryStore(registry);
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // Clearing the store means no later test sees this fixture's registry.
    void TearDown() override { platform::SetRegistryStore(nullptr); }

    // The result starts as "left over", so each expectation also shows that FindMailServer
    // replaces it. That includes the case where it yields an empty host.
    std::string Find()
    {
        Text256 result;
        result = "left over";
        FindMailServer(result);
        return result.str();
    }

    // The same object is held by the installed store, so SetString calls made after SetUp are seen
    // by the next Find.
    std::shared_ptr<platform::MemoryRegistry> registry;
    TempHome home;
};

// Key path and value name of one entry of kMailServerPlaces. The index is not checked, so it must
// lie inside that table.
std::string Place(int index) { return kMailServerPlaces[static_cast<std::size_t>(index)].key_path; }
std::string Value(int index) { return kMailServerPlaces[static_cast<std::size_t>(index)].value_name; }

TEST_F(MailServerTest, RegistryPlacesInOrder)
{
    struct Setting {
        std::string key;
        std::string value_name;
        std::string text;
    };
    const std::string accounts = "Software\\Microsoft\\Internet Account Manager\\Accounts\\";
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        std::string expected;
    };
    // Places are tried in table order, and the first one holding a value ends the search. An empty
    // value ends it too and returns empty. The text FAIL counts as not found. Among accounts 1, 8
    // and 9, only 8 is read. A value that, with its NUL, does not fit the 1000-byte read buffer is
    // skipped and the next place is tried. A value that fits is still cut to 255 characters. Key
    // names match in any letter case.
    const std::vector<Case> cases = {
        {"nothing set", {}, std::string(kFallbackMailHost)},
        {"first place wins over third", {{Place(2), Value(2), "smtp.three"}, {Place(0), Value(0), "smtp.one"}}, "smtp.one"},
        {"empty value ends the search", {{Place(0), Value(0), ""}, {Place(1), Value(1), "smtp.two"}}, ""},
        {"FAIL is skipped", {{Place(0), Value(0), "FAIL"}, {Place(1), Value(1), "smtp.two"}}, "smtp.two"},
        {"last account searched", {{accounts + "00000008", "SMTP Server", "smtp.eight"}}, "smtp.eight"},
        {"account 1 is not searched", {{accounts + "00000001", "SMTP Server", "smtp.one"}}, std::string(kFallbackMailHost)},
        {"account 9 is not searched", {{accounts + "00000009", "SMTP Server", "smtp.nine"}}, std::string(kFallbackMailHost)},
        {"other value names do not count", {{Place(0), "SMTP Server", "smtp.x"}}, std::string(kFallbackMailHost)},
        {"300 characters are cut to 255", {{Place(1), Value(1), std::string(300, 'h')}}, std::string(255, 'h')},
        {"999 characters fit the read buffer", {{Place(1), Value(1), std::string(999, 'h')}}, std::string(255, 'h')},
        {"1000 characters and the NUL do not", {{Place(1), Value(1), std::string(1000, 'h')}, {Place(2), Value(2), "smtp.next"}},
         "smtp.next"},
        {"any letter case of the key", {{"SOFTWARE\\NETSCAPE\\Netscape Navigator\\SERVICES", "SMTP_Server", "smtp.ns"}}, "smtp.ns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case fills a new registry and only then installs it, so no value from the previous
        // case survives.
        registry = std::make_shared<platform::MemoryRegistry>();
        for (const Setting& s : c.settings)
            registry->SetString(HKEY_CURRENT_USER, s.key, s.value_name, s.text);
        platform::SetRegistryStore(registry);
        EXPECT_EQ(Find(), c.expected);
    }
}

// A missing value or a missing key both leave the text FAIL in the result. An empty value name
// reads the key's default value.
TEST_F(MailServerTest, ReadRegistryStringReportsFailAndReadsDefaultValues)
{
    registry->SetString(HKEY_CURRENT_USER, "Software\\Test", "", "the default");
    registry->SetString(HKEY_CURRENT_USER, "Software\\Test", "Named", "named value", platform::REG_SZ, false);
    struct Case {
        const char* key;
        const char* value;
        const char* expected;
    };
    for (const Case& c : {Case{"Software\\Test", "", "the default"}, Case{"Software\\Test", "Named", "named value"},
                          Case{"Software\\Test", "Missing", "FAIL"}, Case{"Software\\Missing", "", "FAIL"}}) {
        Text256 result;
        ReadRegistryString(HKEY_CURRENT_USER, c.key, c.value, result);
        EXPECT_EQ(result.str(), c.expected) << c.key << " / " << c.value;
    }
}

TEST_F(MailServerTest, WineUserHiveIsRead)
{
    // The store is switched to registry files under the fixtures folder, laid out as a Wine user
    // hive. The expected host comes from one of the account keys there.
    platform::UseRegistryFolder(kFixtures);
    EXPECT_EQ(Find(), "smtp.account-four.example");
}

// The default account's host may come from an inherited account, from a defaults section or from
// its own host line. A file with no default account and a file that does not exist both give
// nullopt.
TEST(MailServerMsmtp, DefaultAccountHost)
{
    struct Case {
        const char* file;
        std::optional<std::string> expected;
    };
    for (const Case& c : {Case{"inherit.msmtprc", "smtp.work.example"}, Case{"defaults_host.msmtprc", "smtp.defaults.example"},
                          Case{"own_host.msmtprc", "relay.own.example"}, Case{"no_default.msmtprc", std::nullopt},
                          Case{"missing.msmtprc", std::nullopt}}) {
        EXPECT_EQ(MsmtpDefaultHost(kFixtures / "msmtp" / c.file), c.expected) << c.file;
    }
}

TEST(MailServerThunderbird, DefaultProfileAndServer)
{
    struct Case {
        const char* dir;
        std::optional<std::string> expected;
    };
    // Each fixture folder is passed as the Thunderbird root. A root that does not exist gives
    // nullopt rather than an error.
    for (const Case& c : {Case{"install", "smtp.chosen.example"}, Case{"legacy", "smtp.legacy.example"},
                          Case{"serverlist", "smtp.first-in-list.example"}, Case{"missing", std::nullopt}}) {
        EXPECT_EQ(ThunderbirdDefaultSmtpHost(kFixtures / "thunderbird" / c.dir), c.expected) << c.dir;
    }
}

// Precedence is traced one step at a time, each step adding a source that must win over the ones
// already present. The order is Thunderbird, then msmtp's config under HOME/.config, then the one
// under XDG_CONFIG_HOME, then ~/.msmtprc, and finally the registry.
TEST_F(MailServerTest, MailClientsComeAfterTheRegistryAndBeforeTheFallback)
{
    // Thunderbird alone.
    fs::copy(kFixtures / "home", home.path(), fs::copy_options::recursive);
    EXPECT_EQ(Find(), "smtp.thunderbird.example");

    // msmtp's XDG file, then ~/.msmtprc, win over Thunderbird.
    home.Write(".config/msmtp/config", "account default\nhost smtp.xdg.example\n");
    EXPECT_EQ(Find(), "smtp.xdg.example");
    // xdg lives until the test ends. XDG_CONFIG_HOME stays set to its path afterwards, but the
    // next SetUp unsets it.
    const TempHome xdg;
    xdg.Write("msmtp/config", "account default\nhost smtp.xdg-home.example\n");
    setenv("XDG_CONFIG_HOME", xdg.path().c_str(), 1);
    EXPECT_EQ(Find(), "smtp.xdg-home.example");
    fs::copy_file(kFixtures / "msmtp" / "inherit.msmtprc", home.path() / ".msmtprc");
    EXPECT_EQ(Find(), "smtp.work.example");

    // The registry wins over both.
    registry->SetString(HKEY_CURRENT_USER, Place(1), Value(1), "smtp.registry.example");
    EXPECT_EQ(Find(), "smtp.registry.example");
}

// None of the eval, passwordeval or sendmail lines may run. The marker file would exist if any
// command had been started, yet the host line of the same account is still read.
TEST_F(MailServerTest, SettingsNeverRunWhatTheyName)
{
    const fs::path marker = home.path() / "ran";
    home.Write(".msmtprc", "account default\n"
                           "eval touch " + marker.string() + "\n"
                           "passwordeval touch " + marker.string() + "\n"
                           "sendmail /usr/bin/touch " + marker.string() + "\n"
                           "host smtp.safe.example\n");
    EXPECT_EQ(Find(), "smtp.safe.example");
    EXPECT_FALSE(fs::exists(marker));
}

// The whole outgoing-server setting of msmtp's default account: port, encryption and user,
// with "defaults" and inherited accounts; nonsense ports fall back to the standard one.
TEST(MailServerMsmtp, WholeSetting)
{
    struct Case {
        const char* name;
        std::string text;
        OutgoingServer expected;
    };
    // Every case shares this head, so only the lines after it change the outcome.
    const std::string head = "account default\nhost smtp.example\n";
    // Standard ports follow the security: 25 with none, 587 with STARTTLS and 465 with TLS on
    // connect. A user is reported only when auth is on or names a method, and quotes keep an inner
    // blank. Ports 0, 70000 and non-numeric text fall back to the standard port.
    const std::vector<Case> cases = {
        {"plain", head, {25, MailSecurity::None, ""}},
        {"STARTTLS with login",
         head + "port 587\ntls on\nauth on\nuser grace\npasswordeval echo secret\n", {587, MailSecurity::StartTls, "grace"}},
        {"TLS on connect", head + "tls on\ntls_starttls off\n", {465, MailSecurity::Tls, ""}},
        {"user without auth", head + "tls on\nuser grace\n", {587, MailSecurity::StartTls, ""}},
        {"auth method", head + "tls\nauth plain\nuser \"g race\"\n", {587, MailSecurity::StartTls, "g race"}},
        {"port 0", head + "port 0\n", {25, MailSecurity::None, ""}},
        {"port 70000", head + "tls on\nport 70000\n", {587, MailSecurity::StartTls, ""}},
        {"port as text", head + "tls on\ntls_starttls off\nport smtps\n", {465, MailSecurity::Tls, ""}},
        {"port 2525", head + "port 2525\n", {2525, MailSecurity::None, ""}},
        {"from defaults and a parent",
         "defaults\ntls on\nport 2587\naccount work\nhost smtp.work.example\nauth on\nuser w\n"
         "account default : work\n",
         {2587, MailSecurity::StartTls, "w"}},
    };
    // One folder serves every case, and each Write overwrites the same msmtprc.
    const TempHome dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto setting = MsmtpDefaultSetting(dir.Write("msmtprc", c.text));
        ASSERT_TRUE(setting.has_value());
        EXPECT_EQ(setting->server, c.expected);
    }
}

// Thunderbird's default server: hostname, port, try_ssl, authMethod and username.
TEST(MailServerThunderbird, WholeSetting)
{
    struct Case {
        const char* name;
        std::string prefs;
        OutgoingServer expected;
    };
    // Both lines pick server smtp1 and give its hostname. Only the prefs added per case change
    // port, security or user.
    const std::string head = "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n"
                             "user_pref(\"mail.smtpserver.smtp1.hostname\", \"smtp.example\");\n";
    const auto pref = [](const char* name, const std::string& value) {
        return "user_pref(\"mail.smtpserver.smtp1." + std::string(name) + "\", " + value + ");\n";
    };
    // try_ssl 2 means STARTTLS and 3 means TLS, and any other value means none. authMethod 1 drops
    // the username. A port outside 1 to 65535, or one given as text, falls back to the standard
    // port for the security. With no port pref, 25, 587 or 465 follows the security.
    const std::vector<Case> cases = {
        {"plain", head, {25, MailSecurity::None, ""}},
        {"STARTTLS with login", head + pref("port", "587") + pref("try_ssl", "2") + pref("authMethod", "3") +
                                    pref("username", "\"grace\""),
         {587, MailSecurity::StartTls, "grace"}},
        {"TLS", head + pref("try_ssl", "3") + pref("username", "\"grace\""), {465, MailSecurity::Tls, "grace"}},
        {"no authentication", head + pref("try_ssl", "2") + pref("authMethod", "1") + pref("username", "\"grace\""),
         {587, MailSecurity::StartTls, ""}},
        {"port 0", head + pref("port", "0") + pref("try_ssl", "3"), {465, MailSecurity::Tls, ""}},
        {"port 70000", head + pref("port", "70000"), {25, MailSecurity::None, ""}},
        {"port as text", head + pref("port", "\"submission\"") + pref("try_ssl", "2"), {587, MailSecurity::StartTls, ""}},
        {"unknown try_ssl", head + pref("try_ssl", "9") + pref("port", "26"), {26, MailSecurity::None, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case holds a profiles.ini naming one relative default profile, p,
        // whose prefs.js is the case text.
        const TempHome dir;
        dir.Write("profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p\nDefault=1\n");
        dir.Write("p/prefs.js", c.prefs);
        const auto setting = ThunderbirdDefaultSmtpSetting(dir.path());
        ASSERT_TRUE(setting.has_value());
        EXPECT_EQ(setting->host, "smtp.example");
        EXPECT_EQ(setting->server, c.expected);
    }
}

// A pipe, a folder or a device where a settings file is expected is no setting: the search
// goes on at once, never waiting for a writer.
TEST_F(MailServerTest, OddSettingsFilesAreSkippedWithoutWaiting)
{
    // Opening a FIFO for reading blocks until a writer appears. If the search opened this file
    // instead of skipping it, Find would hang and never reach the fallback.
    ASSERT_EQ(mkfifo((home.path() / ".msmtprc").c_str(), 0600), 0);
    fs::create_directories(home.path() / ".config" / "msmtp" / "config");
    home.Write(".thunderbird/profiles.ini", "[Profile0]\nIsRelative=1\nPath=p\nDefault=1\n");
    // With the profile folder itself a FIFO, the Thunderbird step must give up without opening it.
    ASSERT_EQ(mkfifo((home.path() / ".thunderbird" / "p").c_str(), 0700), 0);
    EXPECT_EQ(Find(), std::string(kFallbackMailHost));
    fs::remove(home.path() / ".thunderbird" / "p");
    fs::create_directories(home.path() / ".thunderbird" / "p");
    // Replacing the profile folder with a real folder holding a FIFO prefs.js checks the next
    // level down in the same way.
    ASSERT_EQ(mkfifo((home.path() / ".thunderbird" / "p" / "prefs.js").c_str(), 0600), 0);
    EXPECT_EQ(Find(), std::string(kFallbackMailHost));
    // The setting travels with the name it was found with.
    fs::remove(home.path() / ".thunderbird" / "p" / "prefs.js");
    // This file has no defaultserver pref, so the host comes from the smtpservers list. Its
    // username is kept even though no authMethod is set.
    home.Write(".thunderbird/p/prefs.js", "user_pref(\"mail.smtpservers\", \"s9\");\n"
                                         "user_pref(\"mail.smtpserver.s9.hostname\", \"smtp.tb.example\");\n"
                                         "user_pref(\"mail.smtpserver.s9.try_ssl\", 2);\n"
                                         "user_pref(\"mail.smtpserver.s9.username\", \"ada\");\n");
    Text256 result;
    OutgoingServer setting;
    // Passing a setting pointer also returns the port, security and user that belong to the host
    // found.
    FindMailServer(result, &setting);
    EXPECT_EQ(result, "smtp.tb.example");
    EXPECT_EQ(setting, (OutgoingServer{587, MailSecurity::StartTls, "ada"}));
    // A registry place names a host only: the designed plain port.
    registry->SetString(HKEY_CURRENT_USER, Place(0), Value(0), "smtp.registry.example");
    // Because the registry now answers first, the setting is reset to a default OutgoingServer,
    // wiping the Thunderbird values from the previous call.
    FindMailServer(result, &setting);
    EXPECT_EQ(setting, OutgoingServer{});
}

}  // namespace
