/*
 * Holds the key tree behind the registry calls and the text conversions it needs. Child and value
 * names are folded to ASCII lower case as map keys, so lookups match in any letter case, while the
 * value keeps its name as written. FindKey and CreateKey map the roots the same way, with
 * HKEY_CLASSES_ROOT resolved through the machine's Software\Classes. HiveRegistry loads system.reg
 * and then user.reg through LoadRegFile into LoadRegText.
 */
#include "platform/registry/RegistryStore.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "platform/registry/Registry.h"

namespace platform {
namespace {

// Only A to Z are folded; bytes above 0x7F are unchanged, so non-ASCII names match only exactly.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Calls `step` for each non-empty component of a backslash-separated path.
template <typename Step>
bool ForEachComponent(std::string_view path, Step step) {
  // Stops and returns false as soon as `step` does. An empty path calls nothing and returns true,
  // so FindKey with "" gives the root itself.
  while (!path.empty()) {
    const auto slash = path.find('\\');
    const auto part = path.substr(0, slash);
    if (!part.empty() && !step(part)) return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

void AppendUtf16(std::vector<unsigned char>& out, char32_t cp) {
  auto unit = [&out](unsigned u) {
    out.push_back(static_cast<unsigned char>(u & 0xFF));
    out.push_back(static_cast<unsigned char>(u >> 8));
  };
  // Code points past U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving D83D
  // then DE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    unit(0xD800 + (cp >> 10));
    unit(0xDC00 + (cp & 0x3FF));
  } else {
    unit(cp);
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<unsigned char> Utf8ToUtf16Le(std::string_view text) {
  std::vector<unsigned char> out;
  out.reserve(text.size() * 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
    // continuation byte or F8 and above gives 0, which is invalid.
    std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = 0;
    bool valid = length != 0 && i + length <= text.size();
    if (valid) {
      // 0x7F >> length keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for
      // 4.
      cp = length == 1 ? b : static_cast<char32_t>(b & (0x7F >> length));
      for (std::size_t k = 1; k < length && valid; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        valid = (c & 0xC0) == 0x80;
        cp = (cp << 6) | (c & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      // C0 80 decodes to 0, which is below kMin[2] = 0x80, so it is an overlong form and invalid.
      valid = valid && cp >= kMin[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!valid) {
      // Only the lead byte is consumed and decoding resumes at the next byte: a lone E9 gives
      // U+00E9.
      cp = b;  // Latin-1
      length = 1;
    }
    AppendUtf16(out, cp);
    i += length;
  }
  return out;
}

std::string Utf16LeToUtf8(const unsigned char* data, std::size_t size) {
  std::string out;
  const std::size_t units = size / 2;  // an odd last byte is no character
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = data[2 * i] | (data[2 * i + 1] << 8);
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = data[2 * i + 2] | (data[2 * i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // unpaired surrogate
    AppendUtf8(out, u);
  }
  return out;
}

RegistryKey::~RegistryKey() {
  // Descendants are moved to this explicit stack and freed one at a time.
  std::vector<std::unique_ptr<RegistryKey>> pending;
  const auto takeChildren = [&pending](RegistryKey& key) {
    for (auto& entry : key.children_) pending.push_back(std::move(entry.second));
    key.children_.clear();
  };
  takeChildren(*this);
  while (!pending.empty()) {
    std::unique_ptr<RegistryKey> key = std::move(pending.back());
    pending.pop_back();
    takeChildren(*key);
    // `key` has no children left: freeing it recurses no further.
  }
}

const RegistryKey* RegistryKey::Child(std::string_view name) const {
  const auto it = children_.find(Folded(name));
  return it == children_.end() ? nullptr : it->second.get();
}

RegistryKey& RegistryKey::CreateChild(std::string_view name) {
  // operator[] inserts an empty slot for a new name. An existing child is returned with its
  // subtree intact.
  auto& child = children_[Folded(name)];
  if (!child) child = std::make_unique<RegistryKey>();
  return *child;
}

const RegistryValue* RegistryKey::Value(std::string_view name) const {
  const auto it = values_.find(Folded(name));
  return it == values_.end() ? nullptr : &it->second;
}

void RegistryKey::SetValue(RegistryValue value) {
  auto folded = Folded(value.name);
  // The whole value is replaced, including its type, data and stored name.
  values_[std::move(folded)] = std::move(value);
}

const RegistryKey* MemoryRegistry::FindKey(HKEY root, std::string_view path) const {
  const RegistryKey* key = nullptr;
  // HKEY_CLASSES_ROOT is found through a recursive lookup of HKEY_LOCAL_MACHINE\Software\Classes.
  if (root == HKEY_LOCAL_MACHINE) {
    key = &machine_;
  } else if (root == HKEY_CURRENT_USER) {
    key = &user_;
  } else if (root == HKEY_CLASSES_ROOT) {
    key = FindKey(HKEY_LOCAL_MACHINE, "Software\\Classes");
  }
  // Any root other than the three predefined ones finds nothing.
  if (key == nullptr) return nullptr;
  const bool found = ForEachComponent(path, [&key](std::string_view part) {
    key = key->Child(part);
    return key != nullptr;
  });
  return found ? key : nullptr;
}

RegistryKey* MemoryRegistry::CreateKey(HKEY root, std::string_view path) {
  RegistryKey* key = nullptr;
  if (root == HKEY_LOCAL_MACHINE) {
    key = &machine_;
  } else if (root == HKEY_CURRENT_USER) {
    key = &user_;
  } else if (root == HKEY_CLASSES_ROOT) {
    // Creates Software\Classes under the machine hive when it is missing.
    key = CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes");
  }
  if (key == nullptr) return nullptr;
  std::size_t depth = 0;
  // Depth is counted before anything is created, so a path of 513 parts fails without leaving
  // partial keys.
  const bool fits = ForEachComponent(path, [&depth](std::string_view) { return ++depth <= kMaxKeyDepth; });
  if (!fits) return nullptr;
  ForEachComponent(path, [&key](std::string_view part) {
    key = &key->CreateChild(part);
    return true;
  });
  return key;
}

void MemoryRegistry::SetString(HKEY root, std::string_view path, std::string_view name,
                               std::string_view text, DWORD type, bool withNul) {
  auto data = Utf8ToUtf16Le(text);
  // The NUL is one UTF-16 unit, two zero bytes.
  if (withNul) data.insert(data.end(), {0, 0});
  SetBinary(root, path, name, std::move(data), type);
}

void MemoryRegistry::SetDword(HKEY root, std::string_view path, std::string_view name, DWORD value) {
  // Stored low byte first: 0x12345678 gives 78 56 34 12.
  SetBinary(root, path, name,
            {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
             static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)},
            REG_DWORD);
}

void MemoryRegistry::SetBinary(HKEY root, std::string_view path, std::string_view name,
                               std::vector<unsigned char> data, DWORD type) {
  // Does nothing when CreateKey gives null, for an unknown root or a path that is too deep.
  if (auto* key = CreateKey(root, path)) key->SetValue({std::string(name), type, std::move(data)});
}

bool MemoryRegistry::LoadRegFile(const std::filesystem::path& file, HKEY hiveRoot) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // After a read error nothing is loaded, even if some bytes were read.
  if (in.bad()) return false;
  LoadRegText(bytes, hiveRoot);
  return true;
}

HiveRegistry::HiveRegistry(const std::filesystem::path& folder) {
  // A missing or unreadable hive gives false, which is ignored here, so that hive stays empty.
  LoadRegFile(folder / "system.reg", HKEY_LOCAL_MACHINE);
  LoadRegFile(folder / "user.reg", HKEY_CURRENT_USER);
}

}  // namespace platform
