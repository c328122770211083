#include "platform/profile/Profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t\v\f";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

std::string Folded(std::string_view s) {
  std::string folded(s);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Length of the UTF-8 sequence at s[i], or 0 when none starts there. A
// sequence cut off by the end of `s` counts as `incomplete`.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, bool& incomplete) {
  const auto b = static_cast<unsigned char>(s[i]);
  incomplete = false;
  if (b < 0x80) return 1;
  std::size_t length = 0;
  char32_t cp = 0;
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      incomplete = true;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// True when `s` is UTF-8 throughout; a sequence cut off at the very end
// counts as valid when `mayBeCut` (the file was longer than what was read).
bool IsUtf8(std::string_view s, bool mayBeCut) {
  for (std::size_t i = 0; i < s.size();) {
    bool incomplete = false;
    const std::size_t length = Utf8SequenceLength(s, i, incomplete);
    if (length == 0) return incomplete && mayBeCut;
    i += length;
  }
  return true;
}

// Writes the UTF-8 form of `cp` (below U+10000) at `out`; returns its length.
std::size_t PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

// Windows-1252 to UTF-8. The five codes the code page leaves unassigned map
// to the control characters of the same number, as the desktop maps them.
std::string FromWindows1252(std::string_view s) {
  static constexpr char16_t k80To9F[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out(s.size() * 3, '\0');
  std::size_t at = 0;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    at += PutUtf8(out.data() + at, b >= 0x80 && b <= 0x9F ? k80To9F[b - 0x80] : b);
  }
  out.resize(at);
  return out;
}

}  // namespace

std::optional<std::string> ReadProfileBytes(const std::string& file) {
  // Look before opening: opening a device can have effects of its own.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Non-blocking, so that a pipe swapped in after the look cannot hold us.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // One byte past the limit tells the reader that the file goes on.
    const std::size_t limit = kMaxProfileBytes + 1;
    std::string text;
    std::size_t done = 0;
    bool failed = false;
    while (done < limit) {
      // Grows by the size the file claims, so a small file costs a small buffer.
      if (text.size() == done)
        text.resize(std::min(limit, std::max<std::size_t>(done * 2, static_cast<std::size_t>(st.st_size) + 1)));
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = true;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    if (!failed) bytes = std::move(text);
  }
  ::close(fd);
  return bytes;
}

Profile Profile::Load(const std::string& file) {
  const auto bytes = ReadProfileBytes(file);
  return bytes ? FromBytes(*bytes) : Profile{};
}

Profile Profile::FromBytes(std::string_view bytes) {
  // Past the limit the file is taken as absent.
  const bool cut = bytes.size() > kMaxProfileBytes;
  if (cut) bytes = bytes.substr(0, kMaxProfileBytes);
  std::string decoded;
  if (!IsUtf8(bytes, cut)) {
    decoded = FromWindows1252(bytes);
    bytes = decoded;
  }

  Profile profile;
  decltype(sections_)::value_type::second_type* section = nullptr;
  bool firstLine = true;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const auto end = rest.find_first_of("\r\n");
    std::string_view view = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (firstLine && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    firstLine = false;
    view = Trim(view);
    if (view.empty() || view.front() == ';') continue;
    if (view.front() == '[') {
      view.remove_prefix(1);
      const auto close = view.find(']');
      section = &profile.sections_[Folded(Trim(view.substr(0, close)))];
      continue;
    }
    if (section == nullptr) continue;
    // A line without '=' names a key with an empty value, as the desktop reads it.
    const auto eq = view.find('=');
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : Trim(view.substr(eq + 1));
    // Callers copy the value into C text buffers: it ends at the first NUL byte.
    value = value.substr(0, value.find('\0'));
    section->try_emplace(Folded(Trim(view.substr(0, eq))), value);
  }
  return profile;
}

const std::string* Profile::Find(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(Folded(section));
  if (s == sections_.end()) return nullptr;
  const auto k = s->second.find(Folded(key));
  return k == s->second.end() ? nullptr : &k->second;
}

std::string Profile::String(std::string_view section, std::string_view key, std::string_view defaultValue,
                            std::size_t bufferSize) const {
  if (bufferSize == 0) return {};
  const std::string* value = Find(section, key);
  std::string result(value != nullptr ? std::string_view(*value) : defaultValue);
  if (result.size() > bufferSize - 1) result.resize(bufferSize - 1);
  return result;
}

long Profile::Int(std::string_view section, std::string_view key, long defaultValue) const {
  const std::string* value = Find(section, key);
  if (value == nullptr || value->empty()) return defaultValue;
  long result = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    result = result * 10 + (c - '0');
    if (result >= INT_MAX) return INT_MAX;  // the callers keep it in a 32-bit int
  }
  return result;
}

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& defaultValue,
                              std::size_t bufferSize) {
  return Profile::Load(file).String(section, key, defaultValue, bufferSize);
}

long ReadProfileInt(const std::string& file, const std::string& section,
                    const std::string& key, long defaultValue) {
  return Profile::Load(file).Int(section, key, defaultValue);
}

}  // namespace platform
