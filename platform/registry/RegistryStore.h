#pragma once
// The data behind the registry calls: a tree of keys per hive, filled either
// directly (tests) or from .reg-format files.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using DWORD = std::uint32_t;
using HKEY = std::uint32_t;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// True for the types whose data the registry keeps as UTF-16LE text.
bool IsStringType(DWORD type);

// One value as the registry keeps it: text types as UTF-16LE bytes.
struct RegistryValue {
  std::string name;  // as first written, for display only
  DWORD type = REG_NONE;
  std::vector<unsigned char> data;
};

// The desktop's registry is at most this many keys deep below its root; a
// deeper key is not created (and a hive line naming one is skipped).
inline constexpr std::size_t kMaxKeyDepth = 512;

class RegistryKey {
 public:
  RegistryKey() = default;
  // Frees the subtree without recursion, so no depth of nesting can exhaust the stack.
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Names match without regard to ASCII letter case.
  const RegistryKey* Child(std::string_view name) const;
  RegistryKey& CreateChild(std::string_view name);
  // An empty name is the key's default value.
  const RegistryValue* Value(std::string_view name) const;
  void SetValue(RegistryValue value);  // replaces a value of the same name

 private:
  std::map<std::string, std::unique_ptr<RegistryKey>> children_;
  std::map<std::string, RegistryValue> values_;
};

// Where the calls look keys up. Predefined roots are HKEY numbers; the
// classes root is the machine's Software\Classes.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // The key at the backslash-separated `path` below `root`, or null.
  virtual const RegistryKey* FindKey(HKEY root, std::string_view path) const = 0;
};

// A store filled in code: the in-memory registry for tests, and the base of
// the hive-file store.
class MemoryRegistry : public RegistryStore {
 public:
  const RegistryKey* FindKey(HKEY root, std::string_view path) const override;
  // Null for a root other than the three predefined ones, and for a path
  // deeper than kMaxKeyDepth keys.
  RegistryKey* CreateKey(HKEY root, std::string_view path);

  // `text` is UTF-8. `withNul` false stores the text without its terminating
  // NUL, as some programs write it.
  void SetString(HKEY root, std::string_view path, std::string_view name, std::string_view text,
                 DWORD type = REG_SZ, bool withNul = true);
  void SetDword(HKEY root, std::string_view path, std::string_view name, DWORD value);
  void SetBinary(HKEY root, std::string_view path, std::string_view name,
                 std::vector<unsigned char> data, DWORD type = REG_BINARY);

  // Reads .reg text: a Wine hive ("WINE REGISTRY Version 2"), whose keys go
  // below `hiveRoot`, or an export ("REGEDIT4", or "Windows Registry Editor
  // Version 5.00" in UTF-16LE or UTF-8), whose keys name their root. Lines
  // that cannot be read are skipped; the rest of the text still counts.
  void LoadRegText(std::string_view bytes, HKEY hiveRoot);
  // As above from a file; false (and nothing loaded) when it cannot be read.
  bool LoadRegFile(const std::filesystem::path& file, HKEY hiveRoot);

 private:
  RegistryKey machine_;
  RegistryKey user_;
};

// The hives of a Wine prefix folder: user.reg is HKEY_CURRENT_USER and
// system.reg HKEY_LOCAL_MACHINE; either may also be an exported .reg file.
// Read once, when the store is made; missing files are empty hives.
class HiveRegistry : public MemoryRegistry {
 public:
  explicit HiveRegistry(const std::filesystem::path& folder);
};

// UTF-8 <-> UTF-16LE bytes. Bytes that are not UTF-8 are taken as Latin-1,
// so text from an 8-bit export is never lost.
std::vector<unsigned char> Utf8ToUtf16Le(std::string_view text);
std::string Utf16LeToUtf8(const unsigned char* data, std::size_t size);

}  // namespace platform
