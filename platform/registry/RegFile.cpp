// Reading .reg text: Wine's hive format and the desktop's export formats.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

namespace platform {
namespace {

// Chosen in LoadRegText from the first non-blank line. In a WineHive, key paths are escaped like
// quoted text and hang below hiveRoot. Exports name their root in each key header. Export4 also
// keeps hex string data as 8-bit text.
enum class Format { WineHive, Export4, Export5 };

// CR counts as a blank, so trimming a line also drops the CR of a CR LF ending.
constexpr std::string_view kBlanks = " \t\r";

std::string_view TrimLeft(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::string_view TrimRight(std::string_view s) {
  const auto last = s.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// Folds only ASCII letters to upper case, so other bytes must match exactly; `s` may be longer
// than `prefix`.
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Callers test for a result below 0 to reject a character that is not a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends one UTF-16 unit low byte first: 0x1B becomes the bytes 1B 00.
void AppendUnit(std::vector<unsigned char>& out, unsigned unit) {
  out.push_back(static_cast<unsigned char>(unit & 0xFF));
  out.push_back(static_cast<unsigned char>((unit >> 8) & 0xFF));
}

// Reads a quoted text starting at s[pos] == '"' and returns it as UTF-16LE,
// moving pos past the closing quote; nothing if the quote is not closed.
// Escapes are Wine's (\\ \" \n \r \t \0 \xHHHH, octal); exports only use \\ and \".
std::optional<std::vector<unsigned char>> ReadQuoted(std::string_view s, std::size_t& pos) {
  // Precondition: s[pos] is the opening quote; otherwise nothing is read and pos is left
  // unchanged.
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::vector<unsigned char> out;
  std::string plain;  // UTF-8 run waiting for conversion
  // Converts the pending plain run before an escaped unit is appended, so the units stay in text
  // order.
  auto flush = [&] {
    const auto units = Utf8ToUtf16Le(plain);
    out.insert(out.end(), units.begin(), units.end());
    plain.clear();
  };
  std::size_t i = pos + 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      flush();
      pos = i + 1;
      return out;
    }
    // A backslash that is the last character of `s` is kept literally.
    if (c != '\\' || i + 1 >= s.size()) {
      plain += c;
      ++i;
      continue;
    }
    const char e = s[i + 1];
    i += 2;
    unsigned unit = 0;
    switch (e) {
      case 'n': unit = '\n'; break;
      case 'r': unit = '\r'; break;
      case 't': unit = '\t'; break;
      case 'a': unit = '\a'; break;
      case 'b': unit = '\b'; break;
      case 'f': unit = '\f'; break;
      case 'v': unit = '\v'; break;
      case 'e': unit = 0x1B; break;
      case 'x': {
        int digits = 0;
        // Takes up to four hex digits: "\x263A" gives 0x263A, and "\x41g" gives 0x41 with the g
        // left as plain text. With no digits at all, the escape stands for a literal x.
        while (digits < 4 && i < s.size() && HexDigit(s[i]) >= 0) {
          unit = unit * 16 + static_cast<unsigned>(HexDigit(s[i]));
          ++i;
          ++digits;
        }
        if (digits == 0) unit = 'x';
        break;
      }
      default:
        // Up to three octal digits, the first already read: "\101" gives 1*64 + 0*8 + 1 = 65, and
        // "\0" gives 0.
        if (e >= '0' && e <= '7') {
          unit = static_cast<unsigned>(e - '0');
          for (int digits = 1; digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++digits, ++i)
            unit = unit * 8 + static_cast<unsigned>(s[i] - '0');
        } else {
          // The continue skips the flush and append below, so the character joins the plain UTF-8
          // run.
          plain += e;  // \\, \" and any other character stand for themselves
          continue;
        }
    }
    // Escaped units are appended as raw UTF-16 units and do not pass through UTF-8 conversion.
    flush();
    AppendUnit(out, unit);
  }
  // The end of `s` was reached without a closing quote.
  return std::nullopt;
}

// Reads comma-separated hex bytes with blanks allowed around each one. Empty input gives no bytes,
// and a trailing comma is accepted. A lone digit counts as one byte, so "a,bc" gives 0A BC. Three
// digits in a row, as in "012", give nothing.
std::optional<std::vector<unsigned char>> ReadHexBytes(std::string_view s) {
  std::vector<unsigned char> out;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    if (i >= s.size()) break;
    const int high = HexDigit(s[i]);
    const int low = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    if (high < 0) return std::nullopt;
    if (low < 0) {
      out.push_back(static_cast<unsigned char>(high));
      ++i;
    } else {
      out.push_back(static_cast<unsigned char>(high * 16 + low));
      i += 2;
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    if (i >= s.size()) break;
    if (s[i] != ',') return std::nullopt;
    ++i;
  }
  return out;
}

// The value part after '=': its type and registry-form data.
std::optional<RegistryValue> ReadValueData(std::string_view s, Format format) {
  RegistryValue value;
  std::size_t pos = 0;
  // Quoted data is a REG_SZ, stored with a terminating NUL of two zero bytes.
  if (!s.empty() && s.front() == '"') {
    auto text = ReadQuoted(s, pos);
    if (!text) return std::nullopt;
    text->insert(text->end(), {0, 0});
    value.type = REG_SZ;
    value.data = std::move(*text);
    return value;
  }
  // The type between "str(" and "):" is read as hex: str(2) gives type 2, and empty parentheses
  // give type 0.
  if (StartsWithIgnoreCase(s, "str(")) {  // Wine: str(2):"..." and str(7):"..."
    const auto close = s.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    DWORD type = 0;
    for (char c : s.substr(4, close - 4)) {
      if (HexDigit(c) < 0) return std::nullopt;
      type = type * 16 + static_cast<DWORD>(HexDigit(c));
    }
    pos = close + 2;
    auto text = ReadQuoted(s, pos);
    if (!text) return std::nullopt;
    text->insert(text->end(), {0, 0});
    value.type = type;
    value.data = std::move(*text);
    return value;
  }
  if (StartsWithIgnoreCase(s, "dword:")) {
    const auto digits = TrimRight(s.substr(6));
    // At most eight hex digits, so the number always fits in 32 bits. It is stored low byte first:
    // dword:0000000a gives 0A 00 00 00.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    DWORD number = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return std::nullopt;
      number = number * 16 + static_cast<DWORD>(HexDigit(c));
    }
    value.type = REG_DWORD;
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<unsigned char>(number >> shift));
    return value;
  }
  if (StartsWithIgnoreCase(s, "hex")) {
    std::string_view rest = s.substr(3);
    DWORD type = REG_BINARY;
    if (!rest.empty() && rest.front() == '(') {
      const auto close = rest.find(')');
      // One to eight hex digits between the parentheses: "hex(7):" gives type 7, "hex():" is
      // rejected, and a bare "hex:" is REG_BINARY.
      if (close == std::string_view::npos || close == 1 || close > 9) return std::nullopt;
      type = 0;
      for (char c : rest.substr(1, close - 1)) {
        if (HexDigit(c) < 0) return std::nullopt;
        type = type * 16 + static_cast<DWORD>(HexDigit(c));
      }
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    auto bytes = ReadHexBytes(rest.substr(1));
    if (!bytes) return std::nullopt;
    value.type = type;
    // Only Export4 string data is converted. Export5 and Wine hex strings already hold UTF-16LE
    // bytes.
    if (format == Format::Export4 && IsStringType(type)) {
      // REGEDIT4 files hold 8-bit text here; the registry keeps UTF-16.
      std::string text(bytes->begin(), bytes->end());
      value.data = Utf8ToUtf16Le(text);
    } else {
      value.data = std::move(*bytes);
    }
    return value;
  }
  // Any other data form gives nothing, and ValueLine then skips the line.
  return std::nullopt;
}

// A value line whose data is hex bytes, the only data that may continue.
bool IsHexValueLine(std::string_view line) {
  // Decides in LoadRegText whether a line ending in a backslash starts a continued value. The name
  // may be quoted or be @.
  line = TrimLeft(line);
  if (line.empty() || (line.front() != '"' && line.front() != '@')) return false;
  std::size_t pos = 0;
  if (line.front() == '"' && !ReadQuoted(line, pos)) return false;
  if (line.front() == '@') pos = 1;
  auto rest = TrimLeft(line.substr(pos));
  if (rest.empty() || rest.front() != '=') return false;
  return StartsWithIgnoreCase(TrimLeft(rest.substr(1)), "hex");
}

// Carries state from line to line. `current` is the key named by the latest section header.
struct Parser {
  MemoryRegistry& store;
  HKEY hiveRoot;
  Format format = Format::WineHive;
  RegistryKey* current = nullptr;  // null: values are skipped

  void Section(std::string_view line) {
    // Cleared first, so values after a header that cannot be read are skipped instead of landing
    // in the previous key.
    current = nullptr;
    std::string path;
    if (format == Format::WineHive) {
      // Key names are quoted-style escaped, with "\\" between the parts.
      const auto close = line.rfind(']');
      if (close == std::string_view::npos) return;
      std::string quoted = "\"";
      quoted += line.substr(1, close - 1);
      quoted += '"';
      std::size_t pos = 0;
      const auto units = ReadQuoted(quoted, pos);
      if (!units) return;
      path = Utf16LeToUtf8(units->data(), units->size());
      // Null for a path deeper than kMaxKeyDepth, so the values under such a header are skipped.
      current = store.CreateKey(hiveRoot, path);
      return;
    }
    line = TrimRight(line);
    if (line.size() < 2 || line.back() != ']') return;
    path = std::string(line.substr(1, line.size() - 2));
    // A header like "[-HKEY_CURRENT_USER\...]" deletes a key, so it sets no current key and its
    // values are skipped.
    if (!path.empty() && path.front() == '-') return;  // a deletion: nothing to read
    const auto slash = path.find('\\');
    // The root name runs up to the first backslash. An empty `rest` names the root key itself.
    const std::string_view rootName = std::string_view(path).substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    struct { std::string_view longName, shortName; HKEY root; } const roots[] = {
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    };
    // The root must equal the long or the short name in any letter case; an unknown root leaves
    // `current` null.
    for (const auto& r : roots)
      if ((rootName.size() == r.longName.size() && StartsWithIgnoreCase(rootName, r.longName)) ||
          (rootName.size() == r.shortName.size() && StartsWithIgnoreCase(rootName, r.shortName)))
        current = store.CreateKey(r.root, rest);
  }

  void ValueLine(std::string_view line) {
    if (current == nullptr) return;
    std::string name;
    std::size_t pos = 0;
    // '@' names the key's default value, whose name is empty. Line only calls this with a
    // non-empty line starting with '"' or '@'.
    if (line.front() == '@') {
      pos = 1;
    } else {
      const auto units = ReadQuoted(line, pos);
      if (!units) return;
      name = Utf16LeToUtf8(units->data(), units->size());
    }
    const auto rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest.front() != '=') return;
    auto value = ReadValueData(TrimLeft(rest.substr(1)), format);
    if (!value) return;
    value->name = std::move(name);
    // SetValue replaces an existing value of the same folded name, so a later line for the same
    // value wins.
    current->SetValue(std::move(*value));
  }

  void Line(std::string_view line) {
    line = TrimLeft(line);
    // Blank lines and lines starting with ';' or '#' are comments.
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[') {
      Section(line);
    } else if (line.front() == '"' || line.front() == '@') {
      ValueLine(TrimRight(line));
    }
  }
};

}  // namespace

// Text starting with the bytes FF FE is UTF-16LE and is decoded to UTF-8. Otherwise a UTF-8 byte
// order mark is dropped.
void MemoryRegistry::LoadRegText(std::string_view bytes, HKEY hiveRoot) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text = Utf16LeToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()) + 2, bytes.size() - 2);
  } else {
    text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  }

  Parser parser{*this, hiveRoot};
  std::string_view rest(text);
  bool headerSeen = false;
  std::string logical;  // a value line with its continuation lines joined
  while (!rest.empty()) {
    // Lines end at LF. The TrimRight below removes the CR of a CR LF ending.
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    line = TrimRight(line);
    // Only the first non-blank line is tested as a header; blank lines before it are skipped.
    if (!headerSeen) {
      const auto trimmed = TrimLeft(line);
      if (trimmed.empty()) continue;
      headerSeen = true;
      if (trimmed == "REGEDIT4") {
        parser.format = Format::Export4;
        continue;
      }
      if (trimmed.starts_with("Windows Registry Editor Version")) {
        parser.format = Format::Export5;
        continue;
      }
      // The Wine header keeps the default WineHive format.
      if (trimmed.starts_with("WINE REGISTRY Version")) continue;
      // No known header: read it as a Wine hive, and this line as any other.
    }
    // A trailing backslash continues hex data on the next line.
    if (!line.empty() && line.back() == '\\' && (!logical.empty() || IsHexValueLine(line))) {
      // The trailing backslash is dropped. Once a value has started, each further line ending in a
      // backslash extends it, whatever it holds.
      logical += line.substr(0, line.size() - 1);
      continue;
    }
    if (!logical.empty()) {
      // Leading blanks of the last continuation line are removed, so "01,02,\" followed by "  03"
      // joins to "01,02,03".
      logical += TrimLeft(line);
      parser.Line(logical);
      logical.clear();
    } else {
      parser.Line(line);
    }
  }
  // A value still being joined when the text ends is parsed as it stands.
  if (!logical.empty()) parser.Line(logical);
}

}  // namespace platform
