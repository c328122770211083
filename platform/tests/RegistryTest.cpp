/*
 * Tests the registry emulation through the calls its users make, RegOpenKeyEx, RegQueryValueEx and
 * RegCloseKey, over each kind of store. The stores are hive folders of a Wine prefix and exported
 * .reg files chosen with UseRegistryFolder, a MemoryRegistry installed with SetRegistryStore, and
 * the default store found from WINEPREFIX or HOME. Query does what callers do: open, query into a
 * fixed buffer and close. It hands back status, type, size and bytes so each case can check them.
 * TearDown installs a null store, so each test begins from the default store again.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"

namespace platform {
namespace {

// The fields keep these starting values unless a step of Query sets them; after a failed open only
// status changes.
struct Read {
  LONG status = -1;
  DWORD type = 0xFFFF;
  DWORD size = 0;
  std::string data;
};

// Open, query into a buffer of `bufferSize` bytes, close: the callers' pattern.
Read Query(HKEY root, const char* path, const char* name, DWORD bufferSize = 1000) {
  Read read;
  HKEY key = 0;
  read.status = RegOpenKeyEx(root, path, 0, 0x2003F, &key);
  // A failed open returns with size 0 and no data, which is what the not-found checks see.
  if (read.status != ERROR_SUCCESS) return read;
  std::vector<unsigned char> buffer(bufferSize);
  read.size = bufferSize;
  // size goes in as the buffer's capacity and comes back as the bytes written, or, with
  // ERROR_MORE_DATA, as the size needed.
  read.status = RegQueryValueEx(key, name, nullptr, &read.type, buffer.data(), &read.size);
  // Bytes are kept only on success, cut to the returned size, so a too-small buffer leaves data
  // empty.
  if (read.status == ERROR_SUCCESS) read.data.assign(buffer.begin(), buffer.begin() + read.size);
  // Every query also checks that its key closes.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  return read;
}

std::string Alphabet(std::size_t n) {
  std::string s;
  // Repeats a to z: Alphabet(3) is "abc" and Alphabet(28) ends in "ab".
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

class PlatformRegistry : public ::testing::Test {
 protected:
  // A null store makes the next test load the default store afresh instead of seeing this test's
  // folder or memory store.
  void TearDown() override { SetRegistryStore(nullptr); }
};

TEST_F(PlatformRegistry, RootsHaveTheDesktopNumbers) {
  EXPECT_EQ(HKEY_CLASSES_ROOT, 0x80000000u);
  EXPECT_EQ(HKEY_CURRENT_USER, 0x80000001u);
  EXPECT_EQ(HKEY_LOCAL_MACHINE, 0x80000002u);
}

TEST_F(PlatformRegistry, ReadsWineHiveValues) {
  UseRegistryFolder(FIXTURE_DIR "/wine-prefix");
  const char* test = "SOFTWARE\\platform test";  // any letter case

  auto r = Query(HKEY_LOCAL_MACHINE, test, "long300", 1000);
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_SZ);
  EXPECT_EQ(r.size, 301u);  // the terminating NUL counts
  EXPECT_EQ(r.data, Alphabet(300) + '\0');

  r = Query(HKEY_LOCAL_MACHINE, test, "TooLong", 1000);
  // The 1000-byte buffer is too small, so Query keeps no data and only the needed size comes back.
  EXPECT_EQ(r.status, ERROR_MORE_DATA);
  EXPECT_EQ(r.size, 1201u);  // the size that would be needed

  r = Query(HKEY_LOCAL_MACHINE, test, "Empty");
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  // An empty string still holds its NUL, so its size is 1, not 0.
  EXPECT_EQ(r.size, 1u);
  EXPECT_EQ(r.data, std::string(1, '\0'));

  r = Query(HKEY_LOCAL_MACHINE, test, "NoNul");
  ASSERT_EQ(r.status, ERROR_SUCCESS);
  EXPECT_EQ(r.type, REG_SZ);
  EXPECT_EQ(r.data, "abc");  // all bytes, no NUL added

  // Stored bytes come back as stored: NoNul without a NUL and WithNul with one, nothing trimmed or
  // added.
  r = Query(HKEY_LOCAL_MACHINE, test, "WithNul");
  EXPECT_EQ(r.data, std::string("ab\0", 3));

  r = Query(HKEY_LOCAL_MACHINE, test, "Count");
  EXPECT_EQ(r.type, REG_DWORD);
  EXPECT_EQ(r.data, std::string("\x2a\0\0\0", 4));

  r = Query(HKEY_LOCAL_MACHINE, test, "Blob");
  EXPECT_EQ(r.type, REG_BINARY);
  EXPECT_EQ(r.data, "\x01\x02\x03\x04\x05\x06");  // continuation lines joined

  r = Query(HKEY_LOCAL_MACHINE, test, "Expand");
  EXPECT_EQ(r.type, REG_EXPAND_SZ);
  // The value is not expanded: %HOME% comes back as literal text, 11 characters plus the NUL.
  EXPECT_EQ(r.data, std::string("%HOME%\\docs\0", 12));

  r = Query(HKEY_LOCAL_MACHINE, test, "Escaped");
  // Escaped quotes and backslashes come back as single characters, and non-ASCII text as UTF-8.
  EXPECT_EQ(r.data, std::string("Quote \"q\" back\\slash caf\xC3\xA9\0", 27));

  // Malformed lines are skipped and the lines after them still count.
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, test, "Broken").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, test, "Unclosed").status, ERROR_FILE_NOT_FOUND);
  // After sits behind the malformed lines, so reading it shows that parsing went on past them.
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, test, "After").data, std::string("still read\0", 11));

  // Default values, the classes root and the user hive.
  EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "http\\shell\\open\\ddeexec\\Application", "").data,
            std::string("IExplore\0", 9));
  // The same default value through Software\Classes of LOCAL_MACHINE, this time named by nullptr
  // instead of "": the classes root shows that key, and both names select the default value.
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\http\\shell\\open\\ddeexec\\Application", nullptr).data,
            std::string("IExplore\0", 9));
  // The user hive is read from its own file; the value name here holds a blank.
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Account Manager\\Accounts\\00000003",
                  "smtp server").data,
            std::string("smtp.example.test\0", 18));
  // The hives stay apart.
  EXPECT_EQ(Query(HKEY_CURRENT_USER, test, "Long300").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformRegistry, ReadsExportedRegFiles) {
  UseRegistryFolder(FIXTURE_DIR "/export-prefix");  // REGEDIT4 user.reg, UTF-16 version 5 system.reg
  const char* services = "Software\\Netscape\\Netscape Navigator\\Services";
  EXPECT_EQ(Query(HKEY_CURRENT_USER, services, "SMTP_Server").data, std::string("mail.example.test\0", 18));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, services, "Path").data, std::string("C:\\Program Files\\Mail\0", 22));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, services, "Long300").data, Alphabet(300) + '\0');
  auto r = Query(HKEY_CURRENT_USER, services, "Ansi");
  EXPECT_EQ(r.type, REG_EXPAND_SZ);
  EXPECT_EQ(r.data, std::string("%TEMP%\0", 7));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Gone", "").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "txtfile\\shell\\open\\command", "").data,
            std::string("notepad.exe %1\0", 15));

  const char* tools = "software\\microsoft\\shared tools location";
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, tools, "msinfo").data, std::string("/opt/msinfo\0", 12));
  // An empty string in this format is still one NUL byte.
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, tools, "Empty").data, std::string(1, '\0'));
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, tools, "Flags").data, std::string("\x10\0\0\0", 4));
  r = Query(HKEY_LOCAL_MACHINE, tools, "Multi");
  EXPECT_EQ(r.type, REG_MULTI_SZ);
  // Each string keeps its NUL and one more NUL ends the list, so a and b give five bytes.
  EXPECT_EQ(r.data, std::string("a\0b\0\0", 5));
  // Text from the UTF-16 file comes back as UTF-8.
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, tools, "Unicode").data, std::string("Gr\xC3\xBC\xC3\x9F" "e\0", 8));
}

TEST_F(PlatformRegistry, MissingThingsFailCleanly) {
  test::TempDir empty;
  // A prefix folder that does not exist gives an empty registry: lookups report not found rather
  // than some other error.
  UseRegistryFolder(empty.path() / "no-prefix-here");
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software", "x").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "http", "").status, ERROR_FILE_NOT_FOUND);

  UseRegistryFolder(FIXTURE_DIR "/wine-prefix");
  // Preset to a non-zero value so the check below shows that a failed open clears it.
  HKEY key = 0x1234;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\No Such Key", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Platform Test", "No such value").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Platform Test", "").status, ERROR_FILE_NOT_FOUND);  // no default
  // 0x42 is neither a root nor an open handle, so open, query and close all refuse it.
  EXPECT_EQ(RegOpenKeyEx(0x42, "Software", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  DWORD size = 10;
  unsigned char buffer[10];
  EXPECT_EQ(RegQueryValueEx(0x42, "x", nullptr, nullptr, buffer, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(0x42), ERROR_INVALID_HANDLE);

  // A key closed twice, and a query through a closed handle.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Platform Test", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The first close frees the handle; closing it again, or querying through it, is refused.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(key, "Count", nullptr, nullptr, buffer, &size), ERROR_INVALID_HANDLE);
}

TEST_F(PlatformRegistry, HonoursTheCallersBuffer) {
  auto store = std::make_shared<MemoryRegistry>();
  store->SetString(HKEY_LOCAL_MACHINE, "Software\\A", "v", "hello");
  // The last argument stores the text without its NUL, which is why raw reads back as 5 bytes
  // below.
  store->SetString(HKEY_LOCAL_MACHINE, "Software\\A", "raw", "hello", REG_SZ, false);
  SetRegistryStore(store);

  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY sub = 0;
  // Opened below the open key and with a lower-case name for A, so a relative path and case-free
  // lookup are both exercised.
  ASSERT_EQ(RegOpenKeyEx(key, "a", 0, KEY_READ, &sub), ERROR_SUCCESS);  // relative to an open key
  DWORD type = 0, size = 0;
  // Size only.
  EXPECT_EQ(RegQueryValueEx(sub, "V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  // Exactly fitting, and one byte short (the type is still reported).
  unsigned char buffer[8] = {};
  size = 6;
  EXPECT_EQ(RegQueryValueEx(sub, "v", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "hello");
  size = 5;
  type = 0;
  // 5 is one byte short of 6, so the call fails and size reports the 6 needed.
  EXPECT_EQ(RegQueryValueEx(sub, "v", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_SZ);
  size = 5;
  // raw holds no NUL, so its 5 bytes fit exactly.
  EXPECT_EQ(RegQueryValueEx(sub, "raw", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegQueryValueEx(sub, "v", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);

  // Handles stay valid after the store is replaced.
  SetRegistryStore(std::make_shared<MemoryRegistry>());
  size = sizeof buffer;
  // sub was opened on the old store, yet it still finds v although the new store is empty: an open
  // handle keeps the key it found.
  EXPECT_EQ(RegQueryValueEx(sub, "v", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(PlatformRegistry, DefaultStoreIsTheWinePrefix) {
  // WINEPREFIX, when set, names the prefix as it stands.
  ASSERT_EQ(setenv("WINEPREFIX", FIXTURE_DIR "/wine-prefix", 1), 0);
  EXPECT_EQ(DefaultWinePrefix(), FIXTURE_DIR "/wine-prefix");
  SetRegistryStore(nullptr);  // read again from the prefix on first use
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Shared Tools\\MSINFO", "PATH").data,
            std::string("/opt/sysinfo/bin/msinfo --all\0", 30));
  unsetenv("WINEPREFIX");
  // Without WINEPREFIX the prefix is .wine in HOME.
  ASSERT_EQ(setenv("HOME", "/home/someone", 1), 0);
  EXPECT_EQ(DefaultWinePrefix(), "/home/someone/.wine");
}

// A hive with one key nested 200,000 levels deep, read from ~/.wine of a
// fresh home and dropped again: the deep line is skipped, the rest is read,
// and freeing the store does not run out of stack.
TEST_F(PlatformRegistry, DeeplyNestedHiveKeyLoadsAndDrops) {
  test::TempDir home;
  std::string deep = "[";
  // Each level is k followed by an escaped backslash in hive text; 200,000 levels lie far past
  // kMaxKeyDepth.
  for (int i = 0; i < 200000; ++i) deep += "k\\\\";
  deep += "end]\n\"v\"=\"deep\"\n";
  std::string limit = "[";
  // kMaxKeyDepth - 1 levels of k plus last make exactly kMaxKeyDepth levels, which must still
  // load.
  for (std::size_t i = 1; i < kMaxKeyDepth; ++i) limit += "k\\\\";
  limit += "last]\n\"v\"=\"at the limit\"\n";
  // The ordinary Mail key comes after both deep lines, so reading it shows they did not stop the
  // load.
  home.Write(".wine/user.reg", "WINE REGISTRY Version 2\n" + deep + limit +
                                   "[Software\\\\Mail]\n\"Server\"=\"smtp.example\"\n");
  const char* oldHome = std::getenv("HOME");
  // HOME is saved so it can be set back once the hive has been read.
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  ASSERT_EQ(setenv("HOME", home.path().c_str(), 1), 0);
  // With WINEPREFIX unset, the default store comes from .wine in HOME.
  unsetenv("WINEPREFIX");
  SetRegistryStore(nullptr);  // read again from ~/.wine on first use

  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Mail", "Server").data, std::string("smtp.example\0", 13));
  std::string atLimit;
  for (std::size_t i = 1; i < kMaxKeyDepth; ++i) atLimit += "k\\";
  EXPECT_EQ(Query(HKEY_CURRENT_USER, (atLimit + "last").c_str(), "v").data, std::string("at the limit\0", 13));
  // One level past the limit, along the path of the deep line, the value is not found.
  EXPECT_EQ(Query(HKEY_CURRENT_USER, (atLimit + "k\\k").c_str(), "v").status, ERROR_FILE_NOT_FOUND);
  // Dropping the store frees every key it read, the one at the limit included.
  SetRegistryStore(nullptr);  // the hive store goes away here

  // HOME is set back only if it was set before.
  if (oldHome != nullptr) setenv("HOME", savedHome.c_str(), 1);

  // A tree built key by key, deeper than any hive may hold, is freed as well.
  auto root = std::make_unique<RegistryKey>();
  RegistryKey* key = root.get();
  for (int i = 0; i < 200000; ++i) key = &key->CreateChild("k");
  // CreateChild returns the new child, so each pass goes one level down; the reset then frees all
  // 200,000 levels, and the test passes only if that does not run out of stack.
  root.reset();
}

// Random and damaged hive text is read without crashing.
TEST_F(PlatformRegistry, DamagedHiveTextNeverCrashes) {
  MemoryRegistry store;
  const std::string pieces[] = {"[Software\\\\A]", "\"v\"=", "\"x\\", "hex(2):", "41,00,\\", "\n", "\r\n",
                                "dword:", "str(7):\"", "@=", "\\x", "REGEDIT4\n", "\xFF\xFE", "\"", "zz"};
  // A fixed seed makes every run build the same 300 texts, so any crash repeats.
  unsigned seed = 7;
  for (int round = 0; round < 300; ++round) {
    // Every third text carries the hive header, so both headed and headerless text is fed to the
    // loader.
    std::string text = round % 3 == 0 ? "WINE REGISTRY Version 2\n" : "";
    for (int i = 0; i < 200; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits of the seed pick the piece; each text joins 200 pieces.
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    // The same store takes each text in turn, so damaged loads also land on top of keys from
    // earlier ones.
    store.LoadRegText(text, HKEY_LOCAL_MACHINE);
  }
  // Reaching this line is the test: any crash on the way fails it.
  SUCCEED();
}

}  // namespace
}  // namespace platform
