#include "platform/profile/Profile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"

namespace platform {
namespace {

using test::TempDir;

// A register.dat-like file with the awkward cases in one place: mixed case,
// blanks around names and values, keys with blanks, duplicates, comments,
// a second copy of the section, and CR LF line ends.
constexpr std::string_view kIni =
    "; written by hand\r\n"
    "[Information]\r\n"
    "Company =   Acme Tools  \r\n"
    "company=Second Company\r\n"
    "  CreditCard ID  = 12\r\n"
    "Product=\r\n"
    "Version = 2.5 beta\r\n"
    "Questions = 2\r\n"
    "Negative = -5\r\n"
    "Letters = abc\r\n"
    "Mixed = 42abc\r\n"
    "Spaced = 7 8\r\n"
    "Huge = 99999999999999999999999\r\n"
    "Bare key line\r\n"
    ";Contact = commented out\r\n"
    "Equation = a = b\r\n"
    "[ customerintroduction ]\r\n"
    "LineCount=3\r\n"
    "Line 01=Hello\r\n"
    "Line 02=\r\n"
    "Line 03=World\r\n"
    "[Other]\r\n"
    "Company=Not this one\r\n"
    "[INFORMATION]\r\n"
    "Contact=From the second copy\r\n"
    "Company=Not this one either\r\n";

class PlatformProfile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir.Write("register.dat", kIni);
};

TEST_F(PlatformProfile, ReadsStringsWithTheDesktopSemantics) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Information", "Company", "Acme Tools"},          // trimmed; first of the duplicates
      {"INFORMATION", "COMPANY", "Acme Tools"},          // names ignore case
      {"information", "creditcard id", "12"},            // key with a blank
      {"Information", "Product", ""},                    // present but empty: not the default
      {"Information", "Version", "2.5 beta"},            // inner blanks kept
      {"Information", "Equation", "a = b"},              // only the first '=' splits
      {"Information", "Bare key line", ""},              // a line without '=' is an empty key
      {"Information", "Contact", "From the second copy"},// a repeated section still counts
      {"CustomerIntroduction", "Line 01", "Hello"},      // section name trimmed inside brackets
      {"CustomerIntroduction", "Line 02", ""},
      {"CustomerIntroduction", "line 03", "World"},
      {"Information", "Missing", "<default>"},
      {"Information", ";Contact", "<default>"},          // a comment line is no key
      {"Nowhere", "Company", "<default>"},
      {"Information", "Line 01", "<default>"},           // keys belong to their section
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadProfileString(file, c.section, c.key, "<default>", 256), c.expected);
  }
}

TEST_F(PlatformProfile, MissingFileGivesTheDefault) {
  const auto missing = (dir.path() / "no-such.dat").string();
  EXPECT_EQ(ReadProfileString(missing, "Information", "Company", "On-line Registration", 256),
            "On-line Registration");
  EXPECT_EQ(ReadProfileInt(missing, "Information", "Questions", 0), 0);
  EXPECT_EQ(ReadProfileInt(missing, "Information", "Questions", 17), 17);
  // A folder is no readable profile either.
  EXPECT_EQ(ReadProfileString(dir.path().string(), "Information", "Company", "d", 256), "d");
}

TEST_F(PlatformProfile, CutsValueAndDefaultToTheBuffer) {
  const std::string longValue(300, 'x');
  const auto path = dir.Write("long.ini", "[S]\nK=" + longValue + "\n");
  EXPECT_EQ(ReadProfileString(path, "S", "K", "", 256), std::string(255, 'x'));
  EXPECT_EQ(ReadProfileString(path, "S", "K", "", 1000), longValue);
  EXPECT_EQ(ReadProfileString(path, "S", "K", "", 1), "");
  EXPECT_EQ(ReadProfileString(path, "S", "K", "", 0), "");
  EXPECT_EQ(ReadProfileString(path, "S", "Missing", "Welcome", 4), "Wel");
  // Exactly 255 characters fit whole.
  const auto exact = dir.Write("exact.ini", "[S]\nK=" + std::string(255, 'y') + "\n");
  EXPECT_EQ(ReadProfileString(exact, "S", "K", "", 256), std::string(255, 'y'));
}

TEST_F(PlatformProfile, ReadsIntegersAsLeadingDigits) {
  struct Case {
    const char* key;
    long defaultValue;
    long expected;
  } cases[] = {
      {"Questions", 0, 2},
      {"CreditCard ID", 0, 12},
      {"Mixed", 0, 42},
      {"Spaced", 0, 7},
      {"Letters", 5, 0},       // present but not a number: 0, not the default
      {"Negative", 5, 0},      // negative gives 0
      {"Product", 5, 5},       // present but empty: the default, as the desktop does
      {"Missing", 5, 5},
      {"Huge", 0, 2147483647}, // capped, never wraps to a negative count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ReadProfileInt(file, "information", c.key, c.defaultValue), c.expected);
  }
  EXPECT_EQ(ReadProfileInt(file, "CustomerIntroduction", "linecount", 0), 3);
}

TEST_F(PlatformProfile, AcceptsLfLineEndsBomAndTabs) {
  const auto path = dir.Write("lf.ini", "\xEF\xBB\xBF[Information]\n\tProduct\t=\tWidget\t\nQuestions=1\n");
  EXPECT_EQ(ReadProfileString(path, "Information", "Product", "", 256), "Widget");
  EXPECT_EQ(ReadProfileInt(path, "Information", "Questions", 0), 1);
  // The last line may lack its line end.
  const auto noEnd = dir.Write("noend.ini", "[A]\r\nK=last");
  EXPECT_EQ(ReadProfileString(noEnd, "A", "K", "", 256), "last");
}

TEST_F(PlatformProfile, ValueEndsAtAnEmbeddedNul) {
  const auto path = dir.Write("nul.ini", std::string("[A]\nK=ab\0cd\n", 12));
  EXPECT_EQ(ReadProfileString(path, "A", "K", "", 256), "ab");
}

// What is not a regular file is an unreadable profile: every lookup gives its
// default at once, and nothing is read without end.
TEST_F(PlatformProfile, OddFilesReadAsUnreadable) {
  const auto fifo = (dir.path() / "fifo.dat").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto toZero = (dir.path() / "zero.dat").string();
  ASSERT_EQ(symlink("/dev/zero", toZero.c_str()), 0);
  const auto toFifo = (dir.path() / "to-fifo.dat").string();
  ASSERT_EQ(symlink(fifo.c_str(), toFifo.c_str()), 0);
  const auto folder = (dir.path() / "folder.dat").string();
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const auto dangling = (dir.path() / "dangling.dat").string();
  ASSERT_EQ(symlink("no-such-target", dangling.c_str()), 0);
  for (const std::string& path : {fifo, toFifo, std::string("/dev/zero"), toZero, folder, dangling}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadProfileBytes(path));
    EXPECT_EQ(ReadProfileString(path, "Information", "Company", "On-line Registration", 256),
              "On-line Registration");
    EXPECT_EQ(ReadProfileInt(path, "Information", "Questions", 4), 4);
  }
  // A link to a regular file is read like the file.
  const auto toFile = (dir.path() / "link.dat").string();
  ASSERT_EQ(symlink(file.c_str(), toFile.c_str()), 0);
  EXPECT_EQ(ReadProfileString(toFile, "Information", "Company", "", 256), "Acme Tools");
}

// Only the first MiB of a file counts; a key past it is absent.
TEST_F(PlatformProfile, ReadsAtMostTheFirstMebibyte) {
  std::string text = "[Information]\r\nProduct=Early\r\n;";
  text += std::string(kMaxProfileBytes - text.size() - 20, 'x');
  text += "\r\nCut=abcdefghijklmnopqrstuvwxyz\r\nLate=after the limit\r\n";
  const auto path = dir.Write("huge.dat", text + std::string(3 << 20, ';'));
  EXPECT_EQ(ReadProfileBytes(path)->size(), kMaxProfileBytes + 1);
  EXPECT_EQ(ReadProfileString(path, "Information", "Product", "", 256), "Early");
  EXPECT_EQ(ReadProfileString(path, "Information", "Late", "absent", 256), "absent");
  const auto cut = ReadProfileString(path, "Information", "Cut", "absent", 256);
  EXPECT_LT(cut.size(), 26u);
  EXPECT_TRUE(std::string_view("abcdefghijklmnopqrstuvwxyz").starts_with(cut)) << cut;
}

TEST_F(PlatformProfile, CrLfAndCrAreAllLineEnds) {
  for (const char* end : {"\r\n", "\n", "\r", "\r\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    const std::string e = end;
    const auto path = dir.Write("ends.dat", "[Information]" + e + "Product=Widget" + e + "CreditCard ID=5" + e +
                                                "[CustomerIntroduction]" + e + "LineCount=2" + e + "Line 01=Hi");
    EXPECT_EQ(ReadProfileString(path, "Information", "Product", "", 256), "Widget");
    EXPECT_EQ(ReadProfileString(path, "Information", "CreditCard ID", "0", 256), "5");
    EXPECT_EQ(ReadProfileInt(path, "CustomerIntroduction", "LineCount", 0), 2);
    EXPECT_EQ(ReadProfileString(path, "CustomerIntroduction", "Line 01", "", 256), "Hi");
  }
}

// UTF-8 stays as it is; anything else is taken as Windows-1252.
TEST_F(PlatformProfile, TextThatIsNotUtf8IsReadAsWindows1252) {
  const struct {
    const char* name;
    std::string bytes;
    std::string value;
  } cases[] = {
      {"utf-8", "M\xC3\xBCller", "M\xC3\xBCller"},
      {"latin letters", "M\xFCller", "M\xC3\xBCller"},
      {"code page punctuation", "\x80 \x93quoted\x94 \x85", "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6"},
      {"unassigned code", "a\x81z", "a\xC2\x81z"},
      {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"ascii", "Plain", "Plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.Write("cp.dat", "[Information]\r\nCompany=" + c.bytes + "\r\n");
    EXPECT_EQ(ReadProfileString(path, "Information", "Company", "", 256), c.value);
  }
  // One byte that is not UTF-8 anywhere in the file decides for all of it.
  const auto mixed = dir.Write("mixed.dat", "[Information]\r\nCompany=M\xC3\xBCller\r\nContact=J\xF6rg\r\n");
  EXPECT_EQ(ReadProfileString(mixed, "Information", "Contact", "", 256), "J\xC3\xB6rg");
  EXPECT_EQ(ReadProfileString(mixed, "Information", "Company", "", 256), "M\xC3\x83\xC2\xBCller");
  // A character cut by the one-MiB limit does not turn the file into Windows-1252.
  std::string big = "[Information]\r\nCompany=M\xC3\xBCller\r\n;";
  big += std::string(kMaxProfileBytes - big.size() - 1, 'x');
  big += "\xC3\xA9 and more";
  const auto cutInside = dir.Write("cut.dat", big);
  EXPECT_EQ(ReadProfileString(cutInside, "Information", "Company", "", 256), "M\xC3\xBCller");
}

// Random bytes and random INI-like fragments: the reader must never crash or
// overrun (the test build runs under the sanitizers), and results stay in bounds.
TEST_F(PlatformProfile, FuzzRandomInputNeverCrashes) {
  std::mt19937 rng(20240611);
  const std::string_view pieces[] = {"[", "]", "=", ";", "\r\n", "\n", "\r", " ", "\t", "\0",
                                     "Information", "Key", "key", "\xEF\xBB\xBF", "\xFF", "9",
                                     "-", "Line 01"};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const auto length = rng() % 2000;
    const bool structured = round % 2 == 0;
    while (bytes.size() < length) {
      if (structured) {
        const auto& piece = pieces[rng() % std::size(pieces)];
        bytes += piece.empty() ? std::string(1, '\0') : std::string(piece);
      } else {
        bytes += static_cast<char>(rng() & 0xFF);
      }
    }
    const auto path = dir.Write("fuzz.ini", bytes);
    for (const char* section : {"Information", "", "["}) {
      for (const char* key : {"Key", "Line 01", "", "="}) {
        const auto size = static_cast<std::size_t>(rng() % 300);
        const auto text = ReadProfileString(path, section, key, "default", size);
        ASSERT_LE(text.size(), size == 0 ? 0 : size - 1);
        const long number = ReadProfileInt(path, section, key, 3);
        ASSERT_GE(number, 0);
        ASSERT_LE(number, 2147483647L);
      }
    }
  }
  // One large file without any line end.
  const auto big = dir.Write("big.ini", "[Information]\nKey=" + std::string(4 << 20, 'z'));
  EXPECT_EQ(ReadProfileString(big, "Information", "Key", "", 256).size(), 255u);
}

}  // namespace
}  // namespace platform
