/*
 * Cuts a text to a byte limit without splitting a character of the current locale, and turns line
 * breaks into blanks: the two steps FixedText::assign takes before it copies a value.
 */
#include "register/core/FixedText.h"

#include <cstdlib>
#include <cwchar>

namespace reg {

std::size_t CharacterCutLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // With one byte per character every byte is a boundary, so the cut falls exactly at maxBytes.
    if (MB_CUR_MAX == 1) return maxBytes;
    std::mbstate_t state{};
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = std::mbrlen(text.data() + pos, text.size() - pos, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // Not a character of the locale: step over the byte alone.
            n = 1;
            // A failed conversion leaves the shift state undefined, so the next character is read
            // from a fresh state.
            state = std::mbstate_t{};
        } else if (n == 0) {
            n = 1;  // an embedded NUL
        }
        // A character that would cross the limit is left out whole.
        if (pos + n > maxBytes) break;
        pos += n;
    }
    return pos;
}

std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            line += ' ';
            // CR LF gives one blank, not two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    return line;
}

}  // namespace reg
