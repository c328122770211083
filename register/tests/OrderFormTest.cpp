// The order form file, against hand-written expected files.
#include "register/core/OrderForm.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using regtest::kGoldenCases;

// Uses stat, which follows links, and keeps the permission bits plus setuid, setgid and sticky
// through the 07777 mask. If stat fails, a non-fatal failure is recorded and the zeroed struct
// makes the result 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Writes each golden case into the temporary folder and compares it byte for byte with fixture
// orderform_<name>.txt. The ASSERT stops the whole test at the first write that does not return 0.
TEST(RegisterOrderForm, MatchesGoldenFiles) {
    regtest::TempDir dir;
    for (const auto& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        const auto record = regtest::GoldenRecord(c.name);
        const std::string path = dir.file(std::string("form_") + c.name);
        ASSERT_EQ(reg::WriteOrderForm(*record, c.free_registration, path), 0);
        EXPECT_EQ(regtest::ReadFile(path), regtest::Fixture(std::string("orderform_") + c.name + ".txt"));
    }
}

// Keeps the user block but empties every optional company field and turns the questionnaire off.
// With a free registration the text must then end right after the user's fax line.
TEST(RegisterOrderForm, OptionalBlocksFollowTheirFlags) {
    auto record = regtest::FullRecord();
    for (auto* field : {&record->company, &record->contact, &record->company_address1, &record->company_address2,
                        &record->company_address3, &record->company_fax, &record->recipient_email}) {
        field->clear();
    }
    record->questions_enabled = 0;
    // The second argument is the free-registration flag, 1 here.
    const std::string text = reg::OrderFormText(*record, 1);
    EXPECT_TRUE(text.starts_with("MAIL ORDER FORM TO:\r\n\r\n=======================================\r\n"
                                 "Product Order Form\r\n"));
    EXPECT_TRUE(text.ends_with("\r\nFax: 555-0142\r\n")) << "a free registration without questions ends here";
    // The misspelled word is searched for as it stands, so it must match the form's own heading.
    EXPECT_EQ(text.find("Questionaire"), std::string::npos);

    // Any nonzero flag turns the questionnaire on.
    record->questions_enabled = 7;
    // Only the flag value changes between the two calls, so this check isolates the flag's effect
    // on the questionnaire block.
    EXPECT_NE(reg::OrderFormText(*record, 1).find("Answers to Questionaire"), std::string::npos);
}

// A new file must get mode 0600. An existing 0644 file under the name must end up 0600, holding
// exactly the form text.
TEST(RegisterOrderForm, FileIsForItsOwnerOnlyAndReplacesAnOldOne) {
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string fresh = dir.file("RegistrationForm");
    ASSERT_EQ(reg::WriteOrderForm(*record, 0, fresh), 0);
    EXPECT_EQ(ModeOf(fresh), 0600u);

    const std::string old = dir.file("registration.txt");
    // Filler bytes. If any of the old content survived past the new text, the equality check below
    // would fail.
    regtest::WriteFile(old, std::string(5000, '#'));
    ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
    ASSERT_EQ(reg::WriteOrderForm(*record, 0, old), 0);
    EXPECT_EQ(ModeOf(old), 0600u);
    // The comparison uses OrderFormText with the same arguments, so the file must hold that text
    // and nothing else.
    EXPECT_EQ(regtest::ReadFile(old), reg::OrderFormText(*record, 0));
}

// Every failure path must return -1, not some other nonzero value.
TEST(RegisterOrderForm, FailuresReturnMinusOne) {
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string missingDir = dir.file("no-such-folder/RegistrationForm");
    EXPECT_EQ(reg::WriteOrderForm(*record, 0, missingDir), -1);
    // A failed open into a missing folder leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(missingDir));

    // A directory at the path must be refused rather than written into.
    EXPECT_EQ(reg::WriteOrderForm(*record, 0, dir.path().string()), -1) << "a folder is not a file";

    // The open succeeds but every write fails: the form was not written.
    if (std::filesystem::exists("/dev/full")) {
        // On /dev/full the open works but every write fails with no space left. The check is
        // guarded because not every system has this device.
        EXPECT_EQ(reg::WriteOrderForm(*record, 0, "/dev/full"), -1);
    }
}

// Save to a name the user chose: a link standing there is replaced by the new form, never
// written through; what it pointed to stays as it was.
TEST(RegisterOrderForm, SaveReplacesALinkAtTheName) {
    // Each row plants a different link at the chosen name before the same save is made.
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string text = reg::OrderFormText(*record, 0);
    const std::string target = dir.file("someone-elses.txt");
    const std::string chosen = dir.file("registration.txt");
    const struct {
        const char* name;
        std::function<void()> plant;
    } rows[] = {
        {"symbolic link to a file", [&] { ASSERT_EQ(::symlink(target.c_str(), chosen.c_str()), 0); }},
        {"symbolic link to nowhere", [&] { ASSERT_EQ(::symlink(dir.file("made-through-link").c_str(), chosen.c_str()), 0); }},
        {"hard link to a file", [&] { ASSERT_EQ(::link(target.c_str(), chosen.c_str()), 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The target is rewritten in every row, so each row starts from the same content; the
        // hard-link row shares its inode.
        regtest::WriteFile(target, "theirs");
        ::unlink(chosen.c_str());
        row.plant();
        ASSERT_EQ(reg::WriteOrderForm(*record, 0, chosen), 0);
        struct stat st {};
        ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A count of 1 shows the hard link was broken. Writing through it would leave the target
        // and the name sharing an inode with a count of 2.
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(regtest::ReadFile(chosen), text);
        EXPECT_EQ(regtest::ReadFile(target), "theirs");
        // A dangling symlink must not have created its target.
        EXPECT_FALSE(std::filesystem::exists(dir.file("made-through-link")));
    }
    // Nothing but the chosen file and the other one is left in the folder.
    std::size_t files = 0;
    // Two entries means the target and the chosen name only: no temporary file stays next to the
    // name.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u);

    // A pipe nobody reads does not hold the page.
    const std::string fifo = dir.file("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With no reader, the call must return -1 instead of blocking in open. If it blocked, this
    // test would hang.
    EXPECT_EQ(reg::WriteOrderForm(*record, 0, fifo), -1);
}

// A viewer's form a killed run left behind is removed at the next start; only our own
// (same owner, mode 0600, one name, the form's first line) goes.
TEST(RegisterOrderForm, StaleViewerFormOfOursIsRemoved) {
    // Each row plants something at the form's name and says whether RemoveStaleViewerForm should
    // delete it. Only a regular 0600 file of our own, with one name, whose content starts with the
    // form's first line qualifies. The "ours, short" row shows the first line alone is enough.
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string form = dir.file("RegistrationForm");
    const std::string other = dir.file("other.txt");
    const std::string ours = reg::OrderFormText(*record, 0);
    const struct {
        const char* name;
        std::function<void()> plant;
        bool removed;
    } rows[] = {
        {"ours", [&] { ASSERT_TRUE(reg::WriteFreshOrderForm(*record, 0, form)); }, true},
        {"ours, short", [&] { regtest::WriteFile(form, "MAIL ORDER FORM TO:\r\n"); ::chmod(form.c_str(), 0600); }, true},
        {"readable by others", [&] { regtest::WriteFile(form, ours); ::chmod(form.c_str(), 0644); }, false},
        {"another first line", [&] { regtest::WriteFile(form, "my own notes\r\n" + ours); ::chmod(form.c_str(), 0600); }, false},
        {"empty", [&] { regtest::WriteFile(form, ""); ::chmod(form.c_str(), 0600); }, false},
        {"link to a form", [&] {
             regtest::WriteFile(other, ours);
             ::chmod(other.c_str(), 0600);
             ASSERT_EQ(::symlink(other.c_str(), form.c_str()), 0);
         }, false},
        {"second name of a form", [&] {
             regtest::WriteFile(other, ours);
             ::chmod(other.c_str(), 0600);
             ASSERT_EQ(::link(other.c_str(), form.c_str()), 0);
         }, false},
        {"folder", [&] { std::filesystem::create_directory(form); }, false},
        {"another user's", [&] {
             regtest::WriteFile(form, ours);
             ::chmod(form.c_str(), 0600);
             ASSERT_EQ(::chown(form.c_str(), 65534, 65534), 0);
         }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Changing a file's owner needs root, so that row is skipped otherwise.
        if (std::string_view(row.name) == "another user's" && ::geteuid() != 0) continue;
        // remove_all is used because the folder row leaves a directory at the name.
        std::filesystem::remove_all(form);
        std::filesystem::remove(other);
        row.plant();
        EXPECT_EQ(reg::RemoveStaleViewerForm(form), row.removed);
        // symlink_status looks at the name itself, so a planted link counts as present even when
        // it dangles.
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(form)), !row.removed);
        if (std::filesystem::exists(other)) {
            // Refusing a link or a second name must leave the linked file's content untouched.
            EXPECT_EQ(regtest::ReadFile(other), ours);
        }
    }
    std::filesystem::remove_all(form);
    // An absent name is reported as nothing removed.
    EXPECT_FALSE(reg::RemoveStaleViewerForm(form));
}

// Uses lstat, so a link reports its own inode, not its target's.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// The viewer's form goes into a folder others may write to: it is always a
// new file of our own, and whatever else stands under its name is refused.
TEST(RegisterOrderForm, FreshFormReplacesOnlyOurOwnFile) {
    // Exercises WriteFreshOrderForm, which returns a value that is false on refusal and carries
    // the written file's inode on success.
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string form = dir.file("RegistrationForm");
    const std::string text = reg::OrderFormText(*record, 0);

    // No file yet, then our own old one (readable by all) in its place.
    ASSERT_TRUE(reg::WriteFreshOrderForm(*record, 0, form));
    EXPECT_EQ(regtest::ReadFile(form), text);
    EXPECT_EQ(ModeOf(form), 0600u);
    // Makes our own old form readable by all, as a stale copy might be.
    ASSERT_EQ(::chmod(form.c_str(), 0644), 0);
    const ino_t before = InodeOf(form);
    const auto written = reg::WriteFreshOrderForm(*record, 1, form);
    ASSERT_TRUE(written);
    // A different inode shows the name was given a new file, not the old one truncated and
    // rewritten.
    EXPECT_NE(InodeOf(form), before) << "a new file, not the old one emptied";
    // The inode recorded in the result must be the new file's. RemoveWrittenFile checks against it
    // later.
    EXPECT_EQ(written->inode, static_cast<std::uint64_t>(InodeOf(form)));
    EXPECT_EQ(ModeOf(form), 0600u);
    EXPECT_EQ(regtest::ReadFile(form), reg::OrderFormText(*record, 1));
    ASSERT_TRUE(std::filesystem::remove(form));

    // Links, to a file or to nowhere, and a folder: refused, nothing written anywhere.
    const std::string target = dir.file("someone-elses.txt");
    regtest::WriteFile(target, "theirs");
    const struct {
        const char* name;
        std::function<void()> plant;
    } planted[] = {
        {"link to a file", [&] { ASSERT_EQ(::symlink(target.c_str(), form.c_str()), 0); }},
        {"dangling link", [&] { ASSERT_EQ(::symlink(dir.file("created-through-link").c_str(), form.c_str()), 0); }},
        {"folder", [&] { ASSERT_TRUE(std::filesystem::create_directory(form)); }},
    };
    for (const auto& p : planted) {
        SCOPED_TRACE(p.name);
        p.plant();
        // Each planted entry must be refused. The next checks show nothing was written through the
        // link, and no name was created at its target.
        EXPECT_FALSE(reg::WriteFreshOrderForm(*record, 0, form));
        EXPECT_EQ(regtest::ReadFile(target), "theirs");
        EXPECT_FALSE(std::filesystem::exists(dir.file("created-through-link")));
        // Clears the link or the empty folder before the next row.
        std::filesystem::remove(form);
    }
    // Nothing is left behind beside the name either.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    // One entry is the target file alone.
    EXPECT_EQ(files, 1u);

    // Another user's file, even one we could write to.
    if (::geteuid() == 0) {
        regtest::WriteFile(form, "theirs");
        ASSERT_EQ(::chmod(form.c_str(), 0666), 0);
        ASSERT_EQ(::chown(form.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(reg::WriteFreshOrderForm(*record, 0, form));
        EXPECT_EQ(regtest::ReadFile(form), "theirs");
    }

    // A folder that does not exist.
    EXPECT_FALSE(reg::WriteFreshOrderForm(*record, 0, dir.file("no-such-folder/RegistrationForm")));
}

// RemoveWrittenFile deletes the name only while it is still the file that WriteFreshOrderForm
// recorded. A rename over the name or a symlink in its place keeps it, and a second call after
// removal reports false.
TEST(RegisterOrderForm, RemovesOnlyTheFileItWrote) {
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string form = dir.file("RegistrationForm");
    const std::string target = dir.file("kept.txt");
    regtest::WriteFile(target, "kept");

    // The name now stands for another file, then for a link: both stay.
    auto written = reg::WriteFreshOrderForm(*record, 0, form);
    ASSERT_TRUE(written);
    const std::string other = dir.file("other");
    regtest::WriteFile(other, "another file");
    // rename replaces the name with a different inode, so the recorded one no longer matches.
    ASSERT_EQ(::rename(other.c_str(), form.c_str()), 0);
    EXPECT_FALSE(reg::RemoveWrittenFile(form, *written));
    EXPECT_EQ(regtest::ReadFile(form), "another file");
    ASSERT_TRUE(std::filesystem::remove(form));
    ASSERT_EQ(::symlink(target.c_str(), form.c_str()), 0);
    EXPECT_FALSE(reg::RemoveWrittenFile(form, *written));
    // The link itself stays, and the test below shows its target was not removed either.
    EXPECT_TRUE(std::filesystem::is_symlink(form));
    EXPECT_EQ(regtest::ReadFile(target), "kept");
    ASSERT_TRUE(std::filesystem::remove(form));

    // The file it wrote goes.
    written = reg::WriteFreshOrderForm(*record, 0, form);
    ASSERT_TRUE(written);
    EXPECT_TRUE(reg::RemoveWrittenFile(form, *written));
    EXPECT_FALSE(std::filesystem::exists(form));
    EXPECT_FALSE(reg::RemoveWrittenFile(form, *written));
}

}  // namespace
