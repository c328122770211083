#pragma once
// INI profile reading with the desktop's profile semantics: section and key
// names match without regard to ASCII letter case, values are trimmed of
// surrounding blanks, and the first occurrence of a key wins.

#include <cstddef>
#include <string>

namespace platform {

// The value of `key` in `section` of `file`, or `defaultValue` when the file,
// the section or the key is missing. The result (value or default) is cut to
// bufferSize - 1 bytes, as the desktop cuts it to the caller's buffer; a
// bufferSize of 0 gives an empty text.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& defaultValue,
                              std::size_t bufferSize);

// The leading decimal digits of the value as a number. A missing file, section
// or key, or a key that is present with an empty value, gives `defaultValue`;
// a value that does not start with a digit (including a negative one) gives 0.
// Values beyond the range of a 32-bit int are capped at 2147483647.
long ReadProfileInt(const std::string& file, const std::string& section,
                    const std::string& key, long defaultValue);

}  // namespace platform
