#pragma once
// INI profile reading with the desktop's profile semantics: section and key
// names match without regard to ASCII letter case, values are trimmed of
// surrounding blanks, and the first occurrence of a key wins.
//
// Only a regular file is read, and only its first kMaxProfileBytes bytes: a
// pipe, a device, a folder or anything else counts as an unreadable file, so
// every lookup gives its default. CR, LF and CR LF all end a line. Values come
// back as UTF-8: a file that is not valid UTF-8 is read as Windows-1252, the
// code page older profiles were written in.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// How much of a profile file is read; the rest is taken as absent.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{1} << 20;

// A profile file read once, for many lookups.
class Profile {
 public:
  // An unreadable, missing or odd file gives an empty profile.
  static Profile Load(const std::string& file);
  // The same semantics over text already in memory (decoded like a file).
  static Profile FromBytes(std::string_view bytes);

  // The value of `key` in `section`, or `defaultValue` when the file, the
  // section or the key is missing. The result (value or default) is cut to
  // bufferSize - 1 bytes, as the desktop cuts it to the caller's buffer; a
  // bufferSize of 0 gives an empty text.
  std::string String(std::string_view section, std::string_view key, std::string_view defaultValue,
                     std::size_t bufferSize) const;

  // The leading decimal digits of the value as a number. A missing file,
  // section or key, or a key that is present with an empty value, gives
  // `defaultValue`; a value that does not start with a digit (including a
  // negative one) gives 0. Values beyond the range of a 32-bit int are capped
  // at 2147483647.
  long Int(std::string_view section, std::string_view key, long defaultValue) const;

 private:
  const std::string* Find(std::string_view section, std::string_view key) const;

  // Folded section name -> folded key name -> value; first occurrence wins.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> sections_;
};

// The bytes a profile reader takes from `file`: its first kMaxProfileBytes
// bytes when it is a regular file that can be opened, else nothing. Never
// blocks on a pipe or a device.
std::optional<std::string> ReadProfileBytes(const std::string& file);

// One lookup each, reading the file anew, as the desktop's calls do.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& defaultValue,
                              std::size_t bufferSize);
long ReadProfileInt(const std::string& file, const std::string& section,
                    const std::string& key, long defaultValue);

}  // namespace platform
