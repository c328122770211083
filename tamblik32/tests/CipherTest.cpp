// The contract the registration program and the vendor tool rely on.
#include "tamblik32/Tamblik32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Step = void (*)(char*, size_t, const char*);

struct NamedStep {
    const char* name;
    Step step;
};

const NamedStep kSteps[] = {
    {"Substitution", EncryptSubstitutionBlock},
    {"XOR", EncryptXORBlock},
    {"Transposition", EncryptTranspositionBlock},
};

const char* const kKeys[] = {
    "",
    "k",
    "The quick brown fox jumps over the lazy dog while the vendor checks every card number twice.",
    "\xe4\xf6\xfc high bytes in a key",
};

// Random text bytes 1..255, the range card numbers, dates and names use.
std::string RandomText(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text(length, ' ');
    for (auto& c : text) c = static_cast<char>(byte(rng));
    return text;
}

TEST(TamblikCipherSteps, EachStepKeepsLengthMakesNoNulAndUndoesItself) {
    std::mt19937 rng(20261212);
    for (const auto& [name, step] : kSteps) {
        for (const char* key : kKeys) {
            for (std::size_t length = 0; length <= 300; ++length) {
                const std::string original = RandomText(rng, length);
                // Guard bytes on both sides show the step stays inside its length.
                std::string buffer = "\x7f" + original + "\x7f";
                step(buffer.data() + 1, length, key);
                ASSERT_EQ(buffer.size(), length + 2);
                ASSERT_EQ(buffer.front(), '\x7f');
                ASSERT_EQ(buffer.back(), '\x7f');
                ASSERT_EQ(std::strlen(buffer.c_str() + 1), length + 1) << name << " made a NUL, length " << length;
                step(buffer.data() + 1, length, key);
                ASSERT_EQ(buffer.substr(1, length), original) << name << " is not its own inverse, length " << length;
            }
        }
    }
}

TEST(TamblikCipherSteps, EveryByteValueRoundTrips) {
    // One buffer holding each value 1..255 reaches every substitution and XOR case.
    std::string all;
    for (int v = 1; v < 256; ++v) all.push_back(static_cast<char>(v));
    for (const auto& [name, step] : kSteps) {
        for (const char* key : kKeys) {
            std::string buffer = all;
            step(buffer.data(), buffer.size(), key);
            EXPECT_EQ(buffer.find('\0'), std::string::npos) << name;
            step(buffer.data(), buffer.size(), key);
            EXPECT_EQ(buffer, all) << name;
        }
    }
}

TEST(TamblikCipherSteps, OutputDependsOnTheKey) {
    const std::string value = "4111111111111111 12/29 Jane Q. Public";
    for (const auto& [name, step] : kSteps) {
        std::string a = value;
        std::string b = value;
        step(a.data(), a.size(), kKeys[2]);
        step(b.data(), b.size(), "A different key sentence altogether.");
        EXPECT_NE(a, value) << name;
        EXPECT_NE(a, b) << name;
    }
}

TEST(TamblikCipherSteps, NullKeyActsAsEmptyKey) {
    for (const auto& [name, step] : kSteps) {
        std::string a = "5500 0000 0000 0004";
        std::string b = a;
        step(a.data(), a.size(), nullptr);
        step(b.data(), b.size(), "");
        EXPECT_EQ(a, b) << name;
    }
}

TEST(TamblikEncoding, ExactInverseOverAllInputsWithPrintableGroups) {
    char bytes[3];
    char group[5];
    char back[3];
    for (std::uint32_t v = 0; v < (1u << 24); ++v) {
        bytes[0] = static_cast<char>(v >> 16);
        bytes[1] = static_cast<char>(v >> 8);
        bytes[2] = static_cast<char>(v);
        group[4] = 'x';
        Binary3toASCII4(bytes, group);
        ASSERT_EQ(group[4], '\0');
        for (int i = 0; i < 4; ++i) {
            const auto c = static_cast<unsigned char>(group[i]);
            ASSERT_TRUE(std::isgraph(c)) << "value " << v << " char " << int(c);
        }
        ASCII4toBinary3(group, back);
        ASSERT_EQ(std::memcmp(bytes, back, 3), 0) << "value " << v;
    }
}

TEST(TamblikEncoding, FourNulsDecodeToThreeZeroBytes) {
    // The decoder reads one group past an encoded value, where the text is all NUL.
    const char nuls[4] = {0, 0, 0, 0};
    char back[3] = {1, 1, 1};
    ASCII4toBinary3(nuls, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 0);
}

}  // namespace
