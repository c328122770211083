#pragma once
// The fixed-size texts of the registration record: a value that does not fit
// is cut on assignment, never rejected, and never in the middle of a
// character of the locale's character set.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace reg {

// Length in bytes of the longest prefix of `text` that is at most `maxBytes`
// long and ends on a character boundary of the current LC_CTYPE locale.
// Bytes that do not form a valid character count as one character each.
std::size_t CharacterCutLength(std::string_view text, std::size_t maxBytes);

// `text` cut by the rule above.
inline std::string_view CutToCharacters(std::string_view text, std::size_t maxBytes) {
    return text.substr(0, CharacterCutLength(text, maxBytes));
}

// Whether a text keeps its line breaks or is one line.
enum class LineBreaks { Keep, ToBlank };

// `text` as one line: each CR LF, lone CR or lone LF becomes one blank, as a
// desktop line edit takes pasted lines.
std::string OneLine(std::string_view text);

// A NUL-terminated text of N bytes: at most N - 1 characters of content. A
// one-line text turns line breaks into blanks before it cuts.
template <std::size_t N, LineBreaks kBreaks = LineBreaks::Keep>
class FixedText {
    static_assert(N >= 1);

public:
    static constexpr std::size_t kCapacity = N - 1;

    FixedText() = default;
    // Implicit on purpose: a field takes any text and cuts it like an assignment.
    FixedText(std::string_view value) { assign(value); }  // NOLINT
    FixedText(const std::string& value) { assign(value); }  // NOLINT
    FixedText(const char* value) { assign(value ? std::string_view(value) : std::string_view()); }  // NOLINT
    FixedText& operator=(std::string_view value) {
        assign(value);
        return *this;
    }
    FixedText& operator=(const std::string& value) { return *this = std::string_view(value); }
    FixedText& operator=(const char* value) { return *this = (value ? std::string_view(value) : std::string_view()); }

    void assign(std::string_view value) {
        std::string flat;
        if constexpr (kBreaks == LineBreaks::ToBlank) {
            if (value.find_first_of("\r\n") != std::string_view::npos) {
                flat = OneLine(value);
                value = flat;
            }
        }
        length_ = CharacterCutLength(value, kCapacity);
        value.copy(data_.data(), length_);
        data_[length_] = '\0';
    }
    void clear() { assign({}); }

    std::string_view view() const { return {data_.data(), length_}; }
    operator std::string_view() const { return view(); }  // NOLINT: reads like the text it holds
    std::string str() const { return std::string(view()); }
    const char* c_str() const { return data_.data(); }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }

private:
    std::array<char, N> data_{};
    std::size_t length_ = 0;
};

// Every 256-byte field of the record is one line: a value can never add
// lines to the mail or the order form.
using Text256 = FixedText<256, LineBreaks::ToBlank>;

}  // namespace reg
