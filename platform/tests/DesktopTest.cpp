#include "platform/desktop/Desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "TempDir.h"

namespace platform {
namespace {

using test::TempDir;

std::string ReadWhole(const std::filesystem::path& file) {
  for (int i = 0; i < 2000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder of stand-in programs that alone makes up the search path, and
// empty desktop data folders, so nothing of the machine leaks in.
class PlatformDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "bin");
    std::filesystem::create_directories(dir.path() / "share/applications");
    setenv("PATH", (dir.path() / "bin").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir.path() / "none").c_str(), 1);
  }
  void TearDown() override { SetDocumentOpener(nullptr); }

  std::string Script(const std::string& name, const std::string& body) {
    const auto path = dir.Write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string CopyChild(const std::string& name) {
    const auto path = dir.path() / "bin" / name;
    std::filesystem::copy_file(CHILD_PROGRAM, path);
    return path.string();
  }
  std::string Desktop(const std::string& id, const std::string& entry) {
    return dir.Write("share/applications/" + id, entry);
  }

  TempDir dir;
};

TEST_F(PlatformDesktop, OpenerGetsTheTargetAsOneArgument) {
  // The stand-in records its argument count and arguments.
  const auto out = dir.path() / "opened";
  Script("xdg-open", "printf '%s\\n' \"$#\" \"$@\" > \"" + out.string() + ".part\"; /bin/mv \"" + out.string() +
                         ".part\" \"" + out.string() + "\"");
  struct Case {
    std::string target, received;
  } cases[] = {
      {"/tmp/my file; rm -rf x $(id).doc", "/tmp/my file; rm -rf x $(id).doc"},
      {"http://example.test/scrivel/wizards.html?a=1&b=2", "http://example.test/scrivel/wizards.html?a=1&b=2"},
      {"--help", "./--help"},  // a file name is never taken for an option
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::filesystem::remove(out);
    EXPECT_TRUE(OpenDocument(c.target));
    EXPECT_EQ(ReadWhole(out), "1\n" + c.received + "\n");
  }
  std::filesystem::remove(dir.path() / "bin/xdg-open");
  EXPECT_FALSE(OpenDocument("license.txt"));  // no opener installed
}

TEST_F(PlatformDesktop, DesktopWordsReachTheOpenerAndTheEditor) {
  std::vector<std::string> opened;
  SetDocumentOpener([&opened](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  EXPECT_TRUE(StartDesktopCommandLine("start scrivel3.doc").started);
  EXPECT_TRUE(StartDesktopCommandLine("explorer http://example.test/").started);
  EXPECT_TRUE(StartDesktopCommandLine("START \"my file.txt\"").started);
  EXPECT_FALSE(StartDesktopCommandLine("start").started);
  EXPECT_EQ(opened, (std::vector<std::string>{"scrivel3.doc", "http://example.test/", "my file.txt"}));

  // No notepad.exe and no editor at all: nothing starts.
  EXPECT_FALSE(StartDesktopCommandLine("notepad.exe RegistrationForm", {.wait = true}).started);
  // A common editor stands in for notepad.exe and gets the arguments.
  CopyChild("mousepad");
  const auto viaEditor = dir.path() / "via-editor";
  EXPECT_TRUE(StartDesktopCommandLine("notepad.exe " + viaEditor.string(), {.wait = true}).started);
  EXPECT_TRUE(std::filesystem::exists(viaEditor));
  // A real notepad.exe on the search path wins.
  CopyChild("notepad.exe");
  std::filesystem::remove(dir.path() / "bin/mousepad");
  const auto viaNotepad = dir.path() / "via-notepad";
  EXPECT_TRUE(StartDesktopCommandLine("notepad.exe " + viaNotepad.string(), {.wait = true}).started);
  EXPECT_TRUE(std::filesystem::exists(viaNotepad));
  // Other programs start as they are.
  const auto plain = dir.path() / "plain";
  EXPECT_TRUE(StartDesktopCommandLine("\"" CHILD_PROGRAM "\" " + plain.string(), {.wait = true}).started);
  EXPECT_TRUE(std::filesystem::exists(plain));
}

TEST_F(PlatformDesktop, FindsTheDefaultTextEditorFirst) {
  EXPECT_EQ(FindTextEditor(), std::nullopt);

  const auto common = Script("gedit", "");
  auto editor = FindTextEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->program, common);

  // The desktop's default for text/plain wins over the common editors.
  Script("xdg-mime", "[ \"$*\" = 'query default text/plain' ] && echo fancy-editor.desktop");
  const auto fancy = Script("fancyedit", "");
  Desktop("fancy-editor.desktop",
          "[Desktop Entry]\nName=Fancy\nExec=fancyedit --new-window \"--title=%%x y\" %U\nTerminal=false\n"
          "[Desktop Action new]\nExec=other\n");
  editor = FindTextEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->program, fancy);
  EXPECT_EQ(editor->arguments, (std::vector<std::string>{"--new-window", "--title=%x y"}));

  // A terminal program is no graphical editor; neither is one not installed.
  Desktop("fancy-editor.desktop", "[Desktop Entry]\nExec=fancyedit %f\nTerminal=true\n");
  EXPECT_EQ(FindTextEditor()->program, common);
  Desktop("fancy-editor.desktop", "[Desktop Entry]\nExec=not-installed %f\n");
  EXPECT_EQ(FindTextEditor()->program, common);
}

TEST_F(PlatformDesktop, FindsSystemInfoProgramsAndFiles) {
  EXPECT_EQ(FindSystemInfoProgram(), std::nullopt);
  const auto hardinfo = Script("hardinfo", "");
  EXPECT_EQ(FindSystemInfoProgram(), hardinfo);

  const auto data = dir.Write("bin/IExplore", "any file, executable or not");
  EXPECT_EQ(FindFileOnSearchPath("IExplore"), data);
  EXPECT_EQ(FindFileOnSearchPath("iexplore"), std::nullopt);  // file names keep their case here
  EXPECT_EQ(FindFileOnSearchPath(data), data);
  EXPECT_EQ(FindFileOnSearchPath(dir.path().string() + "/bin"), std::nullopt);  // a folder is no file
  EXPECT_EQ(FindFileOnSearchPath("Netscape"), std::nullopt);
  EXPECT_EQ(FindFileOnSearchPath(""), std::nullopt);
}

}  // namespace
}  // namespace platform
