#include "platform/profile/Profile.h"

#include <climits>
#include <fstream>
#include <optional>
#include <string_view>

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// The trimmed value of the first `key` in any `section` of the file; nothing
// when the file cannot be read or holds no such key. The file is read line by
// line and reading stops at the first match, so a large file costs little.
std::optional<std::string> FindValue(const std::string& file, std::string_view section,
                                     std::string_view key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  bool inSection = false;
  bool firstLine = true;
  while (std::getline(in, line)) {
    std::string_view view(line);
    if (firstLine && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    firstLine = false;
    view = Trim(view);
    if (view.empty() || view.front() == ';') continue;
    if (view.front() == '[') {
      view.remove_prefix(1);
      const auto close = view.find(']');
      inSection = EqualsIgnoreCase(Trim(view.substr(0, close)), section);
      continue;
    }
    if (!inSection) continue;
    // A line without '=' names a key with an empty value, as the desktop reads it.
    const auto eq = view.find('=');
    if (!EqualsIgnoreCase(Trim(view.substr(0, eq)), key)) continue;
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : Trim(view.substr(eq + 1));
    // Callers copy the value into C text buffers: it ends at the first NUL byte.
    value = value.substr(0, value.find('\0'));
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& defaultValue,
                              std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  std::string result = FindValue(file, section, key).value_or(defaultValue);
  if (result.size() > bufferSize - 1) result.resize(bufferSize - 1);
  return result;
}

long ReadProfileInt(const std::string& file, const std::string& section,
                    const std::string& key, long defaultValue) {
  const auto value = FindValue(file, section, key);
  if (!value || value->empty()) return defaultValue;
  long result = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    result = result * 10 + (c - '0');
    if (result >= INT_MAX) return INT_MAX;  // the callers keep it in a 32-bit int
  }
  return result;
}

}  // namespace platform
