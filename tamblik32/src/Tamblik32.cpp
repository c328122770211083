// The three cipher steps are key-driven involutions, so applying a step twice
// with the same key gives back the input; that is what lets the vendor
// decipher with the very functions the program enciphers with.
#include "tamblik32/Tamblik32.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// FNV-1a over the key text: a stable 64-bit seed, the same on every machine.
std::uint64_t KeySeed(const char* key, std::uint64_t purpose) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ purpose;
    if (key != nullptr) {
        for (const char* p = key; *p != '\0'; ++p) {
            h ^= static_cast<unsigned char>(*p);
            h *= 0x100000001b3ULL;
        }
    }
    return h;
}

// splitmix64: small, fast and fully specified, so both ends derive the same stream.
class KeyStream {
public:
    explicit KeyStream(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }

private:
    std::uint64_t state_;
};

constexpr std::uint64_t kSubstitutionPurpose = 0x5375627374ULL;
constexpr std::uint64_t kXorPurpose = 0x586f72ULL;
constexpr std::uint64_t kTranspositionPurpose = 0x5472616e73ULL;

// 64 printable characters with no blank, CR or LF; the index is the 6-bit value.
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
static_assert(sizeof(kAlphabet) == 65);

constexpr std::array<signed char, 256> MakeReverseAlphabet() {
    std::array<signed char, 256> reverse{};
    for (auto& r : reverse) r = -1;
    for (int i = 0; i < 64; ++i) reverse[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return reverse;
}
constexpr std::array<signed char, 256> kReverseAlphabet = MakeReverseAlphabet();

unsigned SixBits(char c) {
    const signed char v = kReverseAlphabet[static_cast<unsigned char>(c)];
    return v < 0 ? 0u : static_cast<unsigned>(v);
}

// What the steps derive from a key, kept from one call to the next on each
// thread: the three card fields of every mail share one key, and deriving
// the substitution table alone costs more than applying it.
class KeySchedule {
public:
    // The schedule of `key`, made anew when the thread's last key differs.
    static KeySchedule& For(const char* key) {
        thread_local KeySchedule schedule;
        const char* text = key != nullptr ? key : "";
        if (!schedule.valid_ || schedule.key_ != text) schedule.Reset(key, text);
        return schedule;
    }

    const std::array<unsigned char, 256>& substitution() const { return substitution_; }

    // The XOR key stream's first `length` bytes, kept for the lengths card
    // fields have; null for longer values or when they cannot be kept.
    const unsigned char* XorBytes(std::size_t length) {
        if (length >= kKeptLengths) return nullptr;
        try {
            while (xorBytes_.size() < length) {
                const std::uint64_t bits = xorStream_.Next();
                for (int i = 0; i < 8; ++i) xorBytes_.push_back(static_cast<unsigned char>(bits >> (8 * i)));
            }
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return xorBytes_.data();
    }

    // The transposition's pairing for `length`, kept for the lengths card
    // fields have; null for longer values or when it cannot be kept.
    const std::vector<std::uint16_t>* Transposition(std::size_t length) {
        if (length >= kKeptLengths) return nullptr;
        try {
            if (transpositions_.size() <= length) transpositions_.resize(length + 1);
            std::vector<std::uint16_t>& order = transpositions_[length];
            if (order.size() != length) {
                order.resize(length);
                for (std::size_t i = 0; i < length; ++i) order[i] = static_cast<std::uint16_t>(i);
                KeyStream stream(TranspositionSeed(key_.c_str(), length));
                for (std::size_t i = length - 1; i > 0; --i) {
                    const std::size_t j = stream.Below(i + 1);
                    const std::uint16_t t = order[i];
                    order[i] = order[j];
                    order[j] = t;
                }
            }
            return &order;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    static std::uint64_t TranspositionSeed(const char* key, std::size_t length) {
        return KeySeed(key, kTranspositionPurpose) ^ (static_cast<std::uint64_t>(length) * 0x9e3779b97f4a7c15ULL);
    }

private:
    static constexpr std::size_t kKeptLengths = 1024;

    void Reset(const char* key, const char* text) {
        valid_ = false;
        key_ = text;
        std::array<unsigned char, 255> order{};
        for (unsigned i = 0; i < 255; ++i) order[i] = static_cast<unsigned char>(i + 1);
        KeyStream stream(KeySeed(key, kSubstitutionPurpose));
        for (std::size_t i = order.size() - 1; i > 0; --i) {
            const std::size_t j = stream.Below(i + 1);
            const unsigned char t = order[i];
            order[i] = order[j];
            order[j] = t;
        }
        for (unsigned i = 0; i < 256; ++i) substitution_[i] = static_cast<unsigned char>(i);
        for (std::size_t i = 0; i + 1 < order.size(); i += 2) {
            substitution_[order[i]] = order[i + 1];
            substitution_[order[i + 1]] = order[i];
        }
        xorStream_ = KeyStream(KeySeed(key, kXorPurpose));
        xorBytes_.clear();
        transpositions_.clear();
        valid_ = true;
    }

    bool valid_ = false;
    std::string key_;
    std::array<unsigned char, 256> substitution_{};
    KeyStream xorStream_{0};
    std::vector<unsigned char> xorBytes_;
    std::vector<std::vector<std::uint16_t>> transpositions_;
};

}  // namespace

extern "C" {

// A key-chosen pairing of the byte values 1..255 (one value stays fixed, as
// 255 is odd); NUL pairs with itself so no NUL can appear.
void EncryptSubstitutionBlock(char* buffer, size_t length, const char* key) {
    if (buffer == nullptr || length == 0) return;
    const auto& table = KeySchedule::For(key).substitution();
    for (size_t i = 0; i < length; ++i) {
        buffer[i] = static_cast<char>(table[static_cast<unsigned char>(buffer[i])]);
    }
}

// XOR with a key stream, except where that would make or unmake a NUL: a byte
// equal to its stream byte, and a NUL, stay as they are. Both exceptions map
// onto themselves, so the step remains its own inverse.
void EncryptXORBlock(char* buffer, size_t length, const char* key) {
    if (buffer == nullptr) return;
    const unsigned char* kept = KeySchedule::For(key).XorBytes(length);
    KeyStream stream(KeySeed(key, kXorPurpose));
    std::uint64_t bits = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char k;
        if (kept != nullptr) {
            k = kept[i];
        } else {
            if (i % 8 == 0) bits = stream.Next();
            k = static_cast<unsigned char>(bits >> (8 * (i % 8)));
        }
        const auto x = static_cast<unsigned char>(buffer[i]);
        if (x != 0 && x != k) buffer[i] = static_cast<char>(x ^ k);
    }
}

// Swaps the positions in key-chosen disjoint pairs; the pairing also depends
// on the length, so values of different lengths are mixed differently.
void EncryptTranspositionBlock(char* buffer, size_t length, const char* key) {
    if (buffer == nullptr || length < 2) return;
    if (const auto* kept = KeySchedule::For(key).Transposition(length)) {
        const std::vector<std::uint16_t>& order = *kept;
        for (size_t i = 0; i + 1 < length; i += 2) {
            const char t = buffer[order[i]];
            buffer[order[i]] = buffer[order[i + 1]];
            buffer[order[i + 1]] = t;
        }
        return;
    }
    std::vector<size_t> order;
    try {
        order.resize(length);
    } catch (const std::bad_alloc&) {
        return;  // nothing to report through a C interface; the buffer stays intact
    }
    for (size_t i = 0; i < length; ++i) order[i] = i;
    KeyStream stream(KeySchedule::TranspositionSeed(key, length));
    for (size_t i = length - 1; i > 0; --i) {
        const size_t j = stream.Below(i + 1);
        const size_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (size_t i = 0; i + 1 < length; i += 2) {
        const char t = buffer[order[i]];
        buffer[order[i]] = buffer[order[i + 1]];
        buffer[order[i + 1]] = t;
    }
}

void Binary3toASCII4(const char* source, char* destination) {
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    const std::uint32_t v = (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | std::uint32_t{s[2]};
    destination[0] = kAlphabet[(v >> 18) & 63];
    destination[1] = kAlphabet[(v >> 12) & 63];
    destination[2] = kAlphabet[(v >> 6) & 63];
    destination[3] = kAlphabet[v & 63];
    destination[4] = '\0';
}

void ASCII4toBinary3(const char* source, char* destination) {
    const std::uint32_t v = (SixBits(source[0]) << 18) | (SixBits(source[1]) << 12) | (SixBits(source[2]) << 6) |
                            SixBits(source[3]);
    destination[0] = static_cast<char>((v >> 16) & 0xff);
    destination[1] = static_cast<char>((v >> 8) & 0xff);
    destination[2] = static_cast<char>(v & 0xff);
}

}  // extern "C"
