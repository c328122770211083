// Script files: the Open, Save and Save As commands with their one dialog,
// the document state they set, what lands on disk, and failed writes.
#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <deque>
#include <gtest/gtest.h>

#include "TestFiles.h"
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// What the dialog showed at one use.
struct Shown
{
    // Whether the dialog was asked to open or to save.
    PersistentFileDialog::Mode mode;
    QString title;
    QString filter;
    // The selected entry of the filter list, as the tests' rows number it.
    int index;
    // The file name the dialog came up with, before the answer.
    QString fileName;
};

// Each test gets an empty temporary folder and a main window whose dialog never shows a window:
// answers are queued in advance and every use of the dialog is recorded.
class ScriptFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        PersistentFileDialog &dlg = commonDialog1(form);
        // Each ask records what the dialog showed, then takes the next queued answer; with none
        // queued it records a failure and returns an empty string, which acts as a cancel.
        dlg.ask = [this](PersistentFileDialog::Mode mode, const PersistentFileDialog &s) {
            shown.push_back({mode, s.DialogTitle, s.Filter, s.FilterIndex, s.FileName});
            if (answers.empty()) {
                ADD_FAILURE() << "the dialog was not expected";
                return QString();
            }
            const QString a = answers.front();
            answers.pop_front();
            return a;
        };
        // Reports go into a list instead of a message box, so tests count them and read their
        // text.
        dlg.report = [this](const QString &m) { messages << m; };
    }
    // Forwards a control name such as "open1" or "Command2" to the form.
    void run(const char *control) { form.run(QString::fromLatin1(control)); }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    RichTextBox &rtb() { return *form.RichTextBox1; }

    QTemporaryDir dir;
    MainWindow form;
    std::deque<QString> answers; // empty string: the user cancels
    std::vector<Shown> shown;
    QStringList messages;
};

// Pipe-separated description and pattern pairs, three entries in all.
const QString kThree = QStringLiteral("Perl Scripts (*.pl)|*.pl|CGI Scripts(*.cgi)|*.cgi|All Files (*.*)|*.*");
const QString kPl = QStringLiteral("Perl Scripts (*.PL)|*.PL");

TEST_F(ScriptFilesTest, DialogSettingsPersistFromOneUseToTheNext)
{
    writeFile(path("a.pl"), "a");
    writeFile(path("b.cgi"), "b");
    struct Step
    {
        const char *control;
        QString answer;
        PersistentFileDialog::Mode mode;
        QString title;
        QString filter;
        int index;
        QString fileName; // initial file name shown
    };
    const QString designedTitle = QStringLiteral("Open Script...");
    const QString saveTitle = QStringLiteral("Save Scipt...");
    // Each row's expected fields are what the dialog showed before that row's answer took effect,
    // so fileName is the last accepted answer of an earlier row: c.pl shows at the open after
    // saveas1 chose it, and stays through that open's cancel.
    const Step steps[] = {
        {"open1", path("a.pl"), PersistentFileDialog::Mode::Open, designedTitle, kThree, 1, QString()},
        {"saveas1", path("c.pl"), PersistentFileDialog::Mode::Save, saveTitle, kThree, 1, path("a.pl")},
        // An Open after a Save As shows the Save As title.
        {"open1", QString(), PersistentFileDialog::Mode::Open, saveTitle, kThree, 1, path("c.pl")},
        {"Command2", path("b.cgi"), PersistentFileDialog::Mode::Open, saveTitle, kPl, 2, path("c.pl")},
        // A Save As after the tool-strip Open comes up with entry 2, CGI scripts.
        {"saveas1", QString(), PersistentFileDialog::Mode::Save, saveTitle, kThree, 2, path("b.cgi")},
        {"new1", QString(), PersistentFileDialog::Mode::Save, {}, {}, 0, {}},
        {"save1", path("d.pl"), PersistentFileDialog::Mode::Save, saveTitle, kPl, 2, path("b.cgi")},
        {"Command3", QString(), PersistentFileDialog::Mode::Save, saveTitle, kPl, 2, path("d.pl")},
    };
    for (const Step &s : steps) {
        const size_t before = shown.size();
        // "new1" shows no dialog, so nothing is queued for it and its row's dialog fields go
        // unused.
        if (QByteArray(s.control) != "new1")
            answers.push_back(s.answer);
        run(s.control);
        if (QByteArray(s.control) == "new1")
            continue;
        // Every other command shows the dialog exactly once.
        ASSERT_EQ(shown.size(), before + 1) << s.control;
        const Shown &got = shown.back();
        EXPECT_EQ(got.mode, s.mode) << s.control;
        EXPECT_EQ(got.title, s.title) << s.control;
        EXPECT_EQ(got.filter, s.filter) << s.control;
        EXPECT_EQ(got.index, s.index) << s.control;
        EXPECT_EQ(got.fileName, s.fileName) << s.control;
    }
    // Every queued answer was taken.
    EXPECT_TRUE(answers.empty());
}

TEST_F(ScriptFilesTest, FilterStringsBecomeTheDialogsNameFilters)
{
    PersistentFileDialog &dlg = commonDialog1(form);
    dlg.Filter = kThree;
    // A description that already holds its pattern is taken as it stands, without the pattern
    // added again.
    EXPECT_EQ(dlg.nameFilters(), (QStringList{QStringLiteral("Perl Scripts (*.pl)"), QStringLiteral("CGI Scripts(*.cgi)"),
                                              QStringLiteral("All Files (*.*)")}));
    dlg.Filter = kPl;
    EXPECT_EQ(dlg.nameFilters(), QStringList{QStringLiteral("Perl Scripts (*.PL)")});
    // A pattern list split by ';' becomes space-separated in parentheses after the description:
    // "Text|*.txt;*.text" gives "Text (*.txt *.text)".
    dlg.Filter = QStringLiteral("Text|*.txt;*.text");
    EXPECT_EQ(dlg.nameFilters(), QStringList{QStringLiteral("Text (*.txt *.text)")});
}

TEST_F(ScriptFilesTest, TitleAndCurrentFileNameAfterEachCommand)
{
    const QString file = path("Mixed Case.pl");
    writeFile(file, "print 1;");
    struct Row
    {
        const char *control;
        QString answer;
        QString title; // empty: unchanged
        QString name; // empty: unchanged
    };
    // Titles show the path in upper case.
    const QString upper = file.toUpper();
    const Row rows[] = {
        {"open1", QString(), QString(), QString()}, // cancel
        {"open1", file, titles::open35 + upper, file},
        {"Command2", file, titles::open30 + upper, file},
        {"saveas1", QString(), QString(), QString()}, // cancel
        {"saveas1", path("new.cgi"), titles::open30 + path("new.cgi").toUpper(), path("new.cgi")},
        {"save1", QString(), QString(), QString()}, // titled: no dialog, nothing changes
        {"new1", QString(), titles::afterNew, QString()},
        {"save1", path("other.pl"), QString(), QString()}, // untitled: asks, title and name stay
        {"close1", QString(), titles::afterClose, QString()},
    };
    for (const Row &r : rows) {
        const QString titleBefore = form.windowTitle();
        const QString nameBefore = form.CurrentFileName;
        // Only new1, close1 and a Save of a titled file show no dialog; isUntitled is read before
        // the command runs, so a Save in the row after "new1" still asks.
        const bool asks = QByteArray(r.control) != "new1" && QByteArray(r.control) != "close1" &&
                          !(QByteArray(r.control) == "save1" && !form.isUntitled());
        if (asks)
            answers.push_back(r.answer);
        run(r.control);
        // Also proves the dialog was not shown more often than expected, since each use takes one
        // answer.
        EXPECT_TRUE(answers.empty()) << r.control;
        // An empty expectation means the title or name must be what it was before the command.
        EXPECT_EQ(form.windowTitle(), r.title.isEmpty() ? titleBefore : r.title) << r.control;
        EXPECT_EQ(form.CurrentFileName, r.name.isEmpty() ? nameBefore : r.name) << r.control;
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ScriptFilesTest, OpenOfANameThatDoesNotExistYetNamesIt)
{
    rtb().setText(QStringLiteral("kept"));
    answers.push_back(path("missing.pl"));
    // The missing file is not read, yet its name is adopted as the current file.
    run("open1");
    EXPECT_EQ(rtb().text(), QStringLiteral("kept"));
    EXPECT_EQ(form.CurrentFileName, path("missing.pl"));
    EXPECT_EQ(form.windowTitle(), titles::open35 + path("missing.pl").toUpper());
    EXPECT_TRUE(messages.isEmpty());
    // A later Save creates it.
    run("save1");
    // The save writes the kept text with one CR LF added at the end.
    EXPECT_EQ(readAll(path("missing.pl")), QByteArray("kept\r\n"));
}

TEST_F(ScriptFilesTest, EveryWriteAddsOneCrLf)
{
    const QString file = path("ab.pl");
    writeFile(file, "a\r\nb");
    answers.push_back(file);
    run("open1");
    EXPECT_EQ(rtb().text(), QStringLiteral("a\r\nb"));
    // "a\r\nb" is written back as "a\r\nb\r\n"; reopening and saving again through Command3 adds a
    // second CR LF.
    run("save1");
    EXPECT_EQ(readAll(file), QByteArray("a\r\nb\r\n"));
    answers.push_back(file);
    run("open1");
    run("Command3");
    EXPECT_EQ(readAll(file), QByteArray("a\r\nb\r\n\r\n"));

    // Tool-strip New keeps the title: Save writes the empty text into that file.
    run("Command1");
    run("save1");
    EXPECT_EQ(readAll(file), QByteArray("\r\n"));
}

TEST_F(ScriptFilesTest, UntitledSaveAsksEveryTimeAndSaveAsRedirectsSave)
{
    rtb().setText(QStringLiteral("x"));
    answers.push_back(path("one.pl"));
    run("save1");
    // Saving an untitled script writes the file but leaves the window's starting title.
    EXPECT_EQ(form.windowTitle(), titles::start);
    EXPECT_EQ(readAll(path("one.pl")), QByteArray("x\r\n"));
    answers.push_back(path("two.pl"));
    run("Command3");
    EXPECT_EQ(readAll(path("two.pl")), QByteArray("x\r\n"));
    answers.push_back(QString());
    run("save1"); // cancelled: nothing written
    // Three dialogs: the first Save, Command3 and the cancelled Save; an untitled Save asks each
    // time.
    EXPECT_EQ(shown.size(), 3u);

    answers.push_back(path("three.pl"));
    run("saveas1");
    rtb().setText(QStringLiteral("y"));
    run("save1");
    // After Save As, Save writes to the chosen name without asking, so four dialogs in all, and
    // one.pl keeps its earlier text.
    EXPECT_EQ(readAll(path("three.pl")), QByteArray("y\r\n"));
    EXPECT_EQ(readAll(path("one.pl")), QByteArray("x\r\n"));
    EXPECT_EQ(shown.size(), 4u);
}

TEST_F(ScriptFilesTest, BytesSurviveOpenAndSave)
{
    // Latin-1 text is not valid UTF-8; it must come back byte for byte.
    const QByteArray latin1 = readAll(QStringLiteral(FIXTURE_DIR "/latin1_script.pl"));
    const QByteArray utf8 = QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\n\t\xc2\xa0x");
    const QByteArray broken = QByteArray("ok \xc3 \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82 end\xff");
    const QByteArray rtfLooking = readAll(QStringLiteral(FIXTURE_DIR "/rtf_looking_script.pl"));
    const QByteArray bom = QByteArray("\xef\xbb\xbf#!/usr/bin/perl\r\nprint \"\xc3\xa9\";");
    const QByteArray bomBroken = QByteArray("\xef\xbb\xbfok \xff");
    // Each is opened and saved through one file name; the bytes must come back unchanged with only
    // a CR LF added, whether or not they decode as UTF-8 or carry a byte-order mark.
    for (const QByteArray &bytes : {latin1, utf8, broken, bom, bomBroken, rtfLooking}) {
        const QString file = path("round.pl");
        writeFile(file, bytes);
        answers.push_back(file);
        run("open1");
        run("save1");
        EXPECT_EQ(readAll(file), bytes + "\r\n") << bytes.toHex().toStdString();
    }
    // Valid text reads as its characters; markup shows as plain characters.
    EXPECT_EQ(decodeScriptText(utf8), QString::fromUtf8(utf8));
    EXPECT_EQ(rtb().text(), QString::fromLatin1(rtfLooking));
}

TEST_F(ScriptFilesTest, EveryLineBreakSurvivesOpenAndSaveAgainAndAgain)
{
    // Each file is opened after the one before, so a CR LF file also shows
    // that the LF of an earlier file does not stick.
    for (const testfiles::LineBreakCase &c : testfiles::lineBreakCases()) {
        const QString file = path("breaks.pl");
        writeFile(file, c.bytes);
        QByteArray expected = c.bytes;
        for (const char *open : {"open1", "Command2", "open1"}) {
            answers.push_back(file);
            run(open);
            run("save1");
            // Each save adds the case's closing bytes, so expected grows by one closing per round.
            expected += c.closing;
            EXPECT_EQ(readAll(file), expected) << c.what << " after " << open;
        }
        // The surface still counts every line break as CR LF.
        EXPECT_FALSE(rtb().text().contains(QRegularExpression(QStringLiteral("\r(?!\n)|(?<!\r)\n")))) << c.what;
    }

    // Edited text saved under a new name keeps the LF of the opened file.
    writeFile(path("lf.pl"), "#!/usr/bin/perl\nprint 1;");
    answers.push_back(path("lf.pl"));
    run("Command2");
    rtb().setSelStart(int(rtb().text().size()));
    rtb().setSelText(QStringLiteral("\r\nprint 2;"));
    answers.push_back(path("edited.pl"));
    run("saveas1");
    // The break typed as CR LF on the surface is written as LF, like the file's own break and the
    // closing one.
    EXPECT_EQ(readAll(path("edited.pl")), QByteArray("#!/usr/bin/perl\nprint 1;\nprint 2;\n"));
    EXPECT_EQ(readAll(path("lf.pl")), QByteArray("#!/usr/bin/perl\nprint 1;"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ScriptFilesTest, SavingKeepsTheFilesPermissions)
{
    const QString file = path("mode.pl");
    writeFile(file, "old");
    // Owner read and write, group read: the save must keep this exact set.
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(file, perms));
    const auto before = QFile::permissions(file);
    answers.push_back(file);
    run("open1");
    run("save1");
    EXPECT_EQ(readAll(file), QByteArray("old\r\n"));
    EXPECT_EQ(QFile::permissions(file), before);
}

struct FailureCase
{
    const char *what;
    // Builds the failing target inside the given temporary folder, creating whatever it needs.
    std::function<QString(const QTemporaryDir &)> target;
};

TEST_F(ScriptFilesTest, FailedWritesAreReportedAndTheProgramGoesOn)
{
    const FailureCase cases[] = {
        {"target is a folder", [](const QTemporaryDir &d) {
             QDir(d.path()).mkdir(QStringLiteral("folder.pl"));
             return d.filePath(QStringLiteral("folder.pl"));
         }},
        {"folder does not exist", [](const QTemporaryDir &d) { return d.filePath(QStringLiteral("no/such/x.pl")); }},
        {"folder cannot take files", [](const QTemporaryDir &) { return QStringLiteral("/proc/scrivel-test.pl"); }},
    };
    for (const FailureCase &c : cases) {
        messages.clear();
        const QString target = c.target(dir);
        rtb().setText(QStringLiteral("work"));
        answers.push_back(target);
        run("saveas1");
        ASSERT_EQ(messages.size(), 1) << c.what;
        // The message names the target in native separators.
        EXPECT_TRUE(messages.first().contains(QDir::toNativeSeparators(target))) << messages.first().toStdString();
        // The title already names the new file, as after any Save As.
        EXPECT_EQ(form.CurrentFileName, target) << c.what;
        // The next Save goes to the same target, fails again with a second message, and leaves the
        // text alone.
        run("save1");
        EXPECT_EQ(messages.size(), 2) << c.what;
        EXPECT_EQ(rtb().text(), QStringLiteral("work")) << c.what;
    }
    // The folder that stood in the way was neither removed nor replaced.
    EXPECT_TRUE(QFileInfo(path("folder.pl")).isDir());
}

TEST_F(ScriptFilesTest, ReadOnlyFolderKeepsTheOldFile)
{
    const QString sub = path("ro");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString file = sub + QStringLiteral("/s.pl");
    writeFile(file, "old content");
    // No write permission for anyone, so no file can be created or replaced in the folder.
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(sub, readOnly));
    answers.push_back(file);
    run("open1");
    rtb().setText(QStringLiteral("new content"));
    // The superuser writes into any folder: save as an ordinary user instead.
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // The ordinary user must be able to enter the temporary folder to reach the file.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                          QFileDevice::ReadOther | QFileDevice::ExeOther));
        // Only the effective id changes, so the process can return to the superuser below.
        ASSERT_EQ(seteuid(65534), 0);
    }
    run("save1");
    if (asRoot) {
        // Switched back before the assertions below, so a failure there does not leave the process
        // as the ordinary user.
        ASSERT_EQ(seteuid(0), 0);
    }
    // Write permission returns so the folder can be removed with the temporary directory.
    QFile::setPermissions(sub, readOnly | QFileDevice::WriteOwner);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(readAll(file), QByteArray("old content"));
    // The old file is whole and no temporary file was left beside it.
    EXPECT_EQ(QDir(sub).entryList(QDir::Files), QStringList{QStringLiteral("s.pl")});
}

TEST_F(ScriptFilesTest, OpenRefusesWhatIsNotAnOrdinaryFileWithoutWaiting)
{
    // A pipe nobody writes to would block a plain read for ever, and the
    // device would fill the memory.
    for (const QString &target : testfiles::notOrdinaryFiles(dir.path())) {
        for (const char *open : {"open1", "Command2"}) {
            messages.clear();
            rtb().setText(QStringLiteral("my work"));
            answers.push_back(target);
            run(open);
            // One message each, naming the target in double quotes.
            ASSERT_EQ(messages.size(), 1) << target.toStdString();
            EXPECT_TRUE(messages.first().contains(QStringLiteral("\"") + target + QStringLiteral("\"")))
                << messages.first().toStdString();
            EXPECT_FALSE(messages.first().contains(QStringLiteral("It is not an ordinary file"))) << "says what it is";
            EXPECT_EQ(rtb().text(), QStringLiteral("my work")) << target.toStdString();
        }
    }
}

TEST(FileBytes, FilesThatReportNoSizeAreReadWholeButNeverPastTheLimit)
{
    // The kernel's own files report size 0.
    const FileRead status = readFileBytes(QStringLiteral("/proc/self/status"), 1 << 20);
    ASSERT_EQ(status.status, FileRead::Status::Read);
    EXPECT_TRUE(status.bytes.contains("VmRSS:"));
    // With a 16-byte limit the same file is refused as too large, although it reported size 0.
    EXPECT_EQ(readFileBytes(QStringLiteral("/proc/self/status"), 16).status, FileRead::Status::TooLarge);
}

// The superuser writes anywhere: runs the save as an ordinary user.
template <class F>
void asOrdinaryUser(F save)
{
    // Only the superuser can switch the effective user; anyone else simply runs save.
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    save();
    if (asRoot) {
        ASSERT_EQ(seteuid(0), 0);
    }
}

TEST_F(ScriptFilesTest, SaveWritesInPlaceWhereReplacingIsNotPossibleOrWouldSplitTheFile)
{
    // A folder this user may not write, a file in it that they may.
    const QString sub = path("ro");
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString file = sub + QStringLiteral("/s.pl");
    // Longer than "new\r\n": a write in place must also cut the file, or the old tail would follow
    // the new text.
    writeFile(file, "old content that is longer");
    // The ordinary user keeps the superuser's group: the group may write too.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Others may enter the temporary folder but write nothing there.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), all));
    // Without write on the sub folder nobody but the superuser can create or rename files in it,
    // so the save must write into the existing file.
    ASSERT_TRUE(QFile::setPermissions(sub, all & ~QFileDevice::WriteOwner));
    answers.push_back(file);
    run("open1");
    rtb().setText(QStringLiteral("new"));
    asOrdinaryUser([&] { run("save1"); });
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readAll(file), QByteArray("new\r\n"));
    ASSERT_TRUE(QFile::setPermissions(sub, all));

    // Two names of one file stay one file.
    const QString other = path("link.pl");
    // A hard link gives the file a second name; saving through the first must not replace it with
    // a new file.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    rtb().setText(QStringLiteral("linked"));
    run("save1");
    EXPECT_EQ(readAll(other), QByteArray("linked\r\n"));
    struct stat a {}, b {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &b), 0);
    // Same inode and two links: both names still lead to one file.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);

    // A symbolic link stays a link; the file it names gets the text, also
    // when that file does not exist yet.
    const QString named = path("named.pl");
    // Creates symbolic links: named points at the hard link, dangling at a file that does not yet
    // exist.
    ASSERT_TRUE(QFile::link(other, named));
    ASSERT_TRUE(QFile::link(path("target.pl"), path("dangling.pl")));
    for (const QString &link : {named, path("dangling.pl")}) {
        answers.push_back(link);
        run("saveas1");
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
    }
    // Both writes went through the links to the files they name.
    EXPECT_EQ(readAll(file), QByteArray("linked\r\n"));
    EXPECT_EQ(readAll(path("target.pl")), QByteArray("linked\r\n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(ScriptFilesTest, SaveKeepsOwnerAndGroup)
{
    // Needs the superuser to hand a file to another user.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs files of two users";
    // Replaced by the superuser, who may hand the new file to the old owner.
    const QString theirs = path("theirs.pl");
    writeFile(theirs, "old");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    answers.push_back(theirs);
    run("open1");
    run("save1");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &st), 0);
    // After the superuser replaces the file, owner and group are those of the old file.
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(readAll(theirs), QByteArray("old\r\n"));

    // Saved by a user who may write the file but not give it away: written
    // in place, so it stays the superuser's.
    const QString roots = path("roots.pl");
    writeFile(roots, "old");
    // Everyone may write the file, so the ordinary user's save succeeds.
    ASSERT_TRUE(QFile::setPermissions(roots, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                          QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Everyone may write the folder too, so replacing would be possible; the owner staying 0 shows
    // the file was written in place.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), everyone));
    answers.push_back(roots);
    run("open1");
    asOrdinaryUser([&] { run("save1"); });
    ASSERT_EQ(::stat(QFile::encodeName(roots).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(readAll(roots), QByteArray("old\r\n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    // Only theirs.pl and roots.pl; Hidden counts dot-files, so a leftover temporary file would
    // show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST_F(ScriptFilesTest, AFailedWriteNamesTheSystemsReason)
{
    rtb().setText(QStringLiteral("work"));
    // Every write to /dev/full fails with ENOSPC.
    answers.push_back(QStringLiteral("/dev/full"));
    run("saveas1");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << messages.first().toStdString();
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
    // The device is still there and is not an ordinary file.
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile()) << "the device is written, never replaced";
}

// A write that fails half-way (the disk fills up) must leave the old file whole.
TEST_F(ScriptFilesTest, WriteThatFailsHalfWayKeepsTheOldFile)
{
    const QString file = path("big.pl");
    writeFile(file, "old content");
    answers.push_back(file);
    run("open1");
    // 200000 characters, well beyond the 64 KiB file-size limit set below.
    rtb().setText(QString(200000, QLatin1Char('x')));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    run("save1");
    // Limit and handler come back before any assertion can end the test early.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << messages.first().toStdString();
    EXPECT_EQ(readAll(file), QByteArray("old content"));
    // The temporary file the write went to was removed after the failure.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.pl")})
        << "no temporary file left";
}

TEST(ScriptFilesMessage, ReportIsAMessageBoxWithTheApplicationCaption)
{
    // Sets the application identity the message box takes its caption from.
    setEditorIdentity(*qApp);
    MainWindow form;
    QString caption;
    QString text;
    // Queued before report opens its modal box, so it runs inside the box's event loop: it waits
    // up to 5000 ms for the box, reads it and accepts it, and report returns.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([&] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    commonDialog1(form).report(QStringLiteral("The script could not be saved"));
    // The caption comes from the identity set above.
    EXPECT_EQ(caption, QStringLiteral("Scrivel 3.5"));
    EXPECT_EQ(text, QStringLiteral("The script could not be saved"));
}

// A file that is there but refused leaves the script's name and title as
// they were, says which file and why, and the next Save writes the script
// where it belongs, never over the refused file.
TEST_F(ScriptFilesTest, ARefusedOpenKeepsTheNameAndSaysWhy)
{
    const QString own = path("own.pl");
    writeFile(own, "mine\r\n");
    answers.push_back(own);
    run("open1");
    const QString ownTitle = titles::open35 + own.toUpper();
    ASSERT_EQ(form.windowTitle(), ownTitle);

    // Larger than Open reads, without the disk space: a sparse file.
    const QString large = path("large.pl");
    writeFile(large, "");
    // One byte over maxScriptBytes; resizing an empty file this way takes no disk space.
    ASSERT_TRUE(QFile::resize(large, maxScriptBytes + 1));
    const QString loop = path("loop.pl");
    // Two links naming each other, so resolving either fails with ELOOP.
    ASSERT_EQ(::symlink("loop-b.pl", QFile::encodeName(loop).constData()), 0);
    ASSERT_EQ(::symlink("loop.pl", QFile::encodeName(path("loop-b.pl")).constData()), 0);
    const QString locked = path("locked.pl");
    writeFile(locked, "secret\r\n");
    // Mode 0: only the superuser could still read it, so that case runs as the ordinary user.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // The ordinary user must be able to enter the folder to get to locked.pl.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

    struct Case
    {
        QString target;
        QString reason;
        bool asOrdinary = false;
    };
    const Case cases[] = {
        {large, QStringLiteral("too large")},
        {loop, QString::fromLocal8Bit(std::strerror(ELOOP))},
        {locked, QString::fromLocal8Bit(std::strerror(EACCES)), true},
        // Opened, but every read fails.
        {QStringLiteral("/proc/self/mem"), QString::fromLocal8Bit(std::strerror(EIO))},
        {dir.path(), QStringLiteral("folder")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        for (const char *open : {"open1", "Command2"}) {
            messages.clear();
            answers.push_back(c.target);
            // Only the locked file needs the ordinary user; the others fail for the superuser too.
            if (c.asOrdinary)
                asOrdinaryUser([&] { run(open); });
            else
                run(open);
            // A refused file changes neither the title, the current name nor the text.
            EXPECT_EQ(form.windowTitle(), ownTitle);
            EXPECT_EQ(form.CurrentFileName, own);
            EXPECT_EQ(rtb().text(), QStringLiteral("mine\r\n"));
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages.first().contains(QDir::toNativeSeparators(c.target))) << messages.first().toStdString();
            // The message names the system's reason, or says the file is too large or a folder.
            EXPECT_TRUE(messages.first().contains(c.reason)) << messages.first().toStdString();
        }
    }
    rtb().setText(QStringLiteral("mine, edited"));
    // The save goes to own.pl, not to any refused target.
    run("save1");
    EXPECT_EQ(readAll(own), QByteArray("mine, edited\r\n"));
    // The large file keeps its size: the save did not touch it.
    EXPECT_EQ(QFileInfo(large).size(), maxScriptBytes + 1);
    ::chmod(QFile::encodeName(locked).constData(), 0600);
    EXPECT_EQ(readAll(locked), QByteArray("secret\r\n"));
}

} // namespace
