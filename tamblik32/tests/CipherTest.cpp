// The contract the registration program and the vendor tool rely on.
#include "tamblik32/Tamblik32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Step = void (*)(char*, size_t, const char*);

struct NamedStep {
    const char* name;
    Step step;
};

// The order matters: CheckAgainstFixture checks kSteps[i] against the fixture's i-th expected
// column, so reordering breaks the fixture test.
const NamedStep kSteps[] = {
    {"Substitution", EncryptSubstitutionBlock},
    {"XOR", EncryptXORBlock},
    {"Transposition", EncryptTranspositionBlock},
};

// Empty, one-character, long and bytes-above-127 keys; OutputDependsOnTheKey uses entry 2.
const char* const kKeys[] = {
    "",
    "k",
    "The quick brown fox jumps over the lazy dog while the vendor checks every card number twice.",
    "\xe4\xf6\xfc high bytes in a key",
};

// Random text bytes 1..255, the range card numbers, dates and names use.
std::string RandomText(std::mt19937& rng, std::size_t length) {
    // NUL is left out because the strlen check below relies on the original holding none.
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text(length, ' ');
    for (auto& c : text) c = static_cast<char>(byte(rng));
    return text;
}

TEST(TamblikCipherSteps, EachStepKeepsLengthMakesNoNulAndUndoesItself) {
    // A fixed seed makes a failing step, key and length reproducible.
    std::mt19937 rng(20261212);
    for (const auto& [name, step] : kSteps) {
        for (const char* key : kKeys) {
            // Lengths 0 and 1 reach the short-buffer cases, and all lengths stay below the
            // library's 1024-byte limit for kept schedules.
            for (std::size_t length = 0; length <= 300; ++length) {
                const std::string original = RandomText(rng, length);
                // Guard bytes on both sides show the step stays inside its length.
                std::string buffer = "\x7f" + original + "\x7f";
                step(buffer.data() + 1, length, key);
                ASSERT_EQ(buffer.size(), length + 2);
                ASSERT_EQ(buffer.front(), '\x7f');
                ASSERT_EQ(buffer.back(), '\x7f');
                // The string's own NUL after the trailing guard ends strlen, so length + 1 counts
                // the value plus the guard; any NUL the step wrote would make it shorter.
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
    // 255 bytes, so the odd length also leaves one position unpaired by the transposition.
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
        // Requires each step to change this value, not merely to differ between keys.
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
    // All 2^24 three-byte inputs, so encoding and decoding are checked exhaustively.
    for (std::uint32_t v = 0; v < (1u << 24); ++v) {
        bytes[0] = static_cast<char>(v >> 16);
        bytes[1] = static_cast<char>(v >> 8);
        bytes[2] = static_cast<char>(v);
        // Preset so the check below proves the terminating NUL is written.
        group[4] = 'x';
        Binary3toASCII4(bytes, group);
        ASSERT_EQ(group[4], '\0');
        for (int i = 0; i < 4; ++i) {
            const auto c = static_cast<unsigned char>(group[i]);
            // isgraph rules out blanks, CR and LF, which must not appear inside a mail line.
            ASSERT_TRUE(std::isgraph(c)) << "value " << v << " char " << int(c);
        }
        ASCII4toBinary3(group, back);
        ASSERT_EQ(std::memcmp(bytes, back, 3), 0) << "value " << v;
    }
}

TEST(TamblikEncoding, FourNulsDecodeToThreeZeroBytes) {
    // The decoder reads one group past an encoded value, where the text is all NUL.
    const char nuls[4] = {0, 0, 0, 0};
    // Preset to 1 so the three zero writes are visible; NUL is outside the alphabet and reads as
    // 0.
    char back[3] = {1, 1, 1};
    ASCII4toBinary3(nuls, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 0);
}

// fixtures/steps.txt holds what each step made of a table of values under a
// table of keys, written by the library before it kept its key schedules from
// one call to the next: the bytes must not change, for any key or length, in
// any order of calls, nor on several threads at once.
struct StepCase {
    // Index into FixtureKey; 4 stands for a null key pointer.
    int key = 0;
    std::size_t length = 0;
    std::string expected[3];
};

std::string FromHex(const std::string& hex) {
    // A dash marks the empty expected value of a zero-length case.
    if (hex == "-") return {};
    std::string bytes;
    // Two hex digits per byte; a lone trailing digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<StepCase> StepCases() {
    // If the file cannot be opened the loop reads nothing and the count check in the test fails.
    std::ifstream in(std::string(FIXTURE_DIR) + "/steps.txt");
    std::vector<StepCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        StepCase c;
        std::string hex[3];
        // Each line holds the key index, the length, then one hex column per step in kSteps order.
        fields >> c.key >> c.length >> hex[0] >> hex[1] >> hex[2];
        for (int i = 0; i < 3; ++i) c.expected[i] = FromHex(hex[i]);
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string FixtureKey(int index) {
    static const char* const kFixtureKeys[] = {"", "k", "Widget Studio's card key", "\xe4\xf6\xfc high bytes in a key"};
    if (index < 4) return kFixtureKeys[index];
    if (index == 4) return {};  // a null key
    std::string key(255, ' ');
    // Indices from 5 give a 255-character key, the longest the key buffer holds; i*7 mod 90 keeps
    // characters between '!' and 'z', so none is NUL.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>('!' + (i * 7) % 90);
    return key;
}

std::string FixtureValue(const StepCase& c) {
    std::string value(c.length, ' ');
    // Bytes stay in 1..255 and depend on key index and length; for key 0 and length 16 the first
    // byte is 1 + 176 % 255 = 177.
    for (std::size_t i = 0; i < c.length; ++i) value[i] = static_cast<char>(1 + (i * 37 + c.length * 11 + c.key) % 255);
    return value;
}

void CheckAgainstFixture(const std::vector<StepCase>& cases, bool reversed) {
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const StepCase& c = cases[reversed ? cases.size() - 1 - n : n];
        const std::string key = FixtureKey(c.key);
        // Case 4 passes a real null pointer rather than the empty text.
        const char* keyText = c.key == 4 ? nullptr : key.c_str();
        for (int step = 0; step < 3; ++step) {
            // A fresh value per step checks each step alone, not their chain.
            std::string value = FixtureValue(c);
            kSteps[step].step(value.data(), value.size(), keyText);
            ASSERT_EQ(value, c.expected[step]) << kSteps[step].name << " key " << c.key << " length " << c.length;
        }
    }
}

TEST(TamblikCipherSteps, BytesAsBeforeForEveryKeyLengthAndOrder) {
    const auto cases = StepCases();
    // Pins the fixture's size so a truncated or missing file fails here.
    ASSERT_EQ(cases.size(), 294u);
    CheckAgainstFixture(cases, false);
    CheckAgainstFixture(cases, true);  // keys and lengths met in another order
    std::vector<std::thread> threads;
    // Four threads, two in each order, check that the per-thread key schedules give the same bytes
    // when run concurrently.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&cases, t] { CheckAgainstFixture(cases, t % 2 == 1); });
    for (auto& thread : threads) thread.join();
}

}  // namespace
