// The about box, GetKeyValue over fixture registries, and StartSysInfo with
// stub programs that leave markers.
#include "editor/windows/AboutBox.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/MainWindow.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <memory>

namespace {

using testfiles::readAll;
using testfiles::writeFile;

using platform::HKEY_LOCAL_MACHINE;

// Registry key whose PATH value names the system-information program.
const char *const kPathKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
// Registry key whose MSINFO value names a folder expected to contain MSINFO32.EXE.
const char *const kFolderKey = "SOFTWARE\\Microsoft\\Shared Tools Location";

class AboutBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setEditorIdentity(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        ASSERT_TRUE(dir.isValid());
        // Saved so TearDown can put the search path back.
        oldPath = qgetenv("PATH");
        // No system-information program of the desktop unless a test puts one here.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
        // The search path is reduced to an empty bin folder, so only stubs a test writes there can
        // be found.
        qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))));
        // Messages are collected for checking instead of shown.
        aboutHooks().showMessage = [this](QWidget *, const QString &m) { messages << m; };
        // Each test starts with an empty in-memory registry.
        platform::SetRegistryStore(registry);
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        aboutHooks().showMessage = [](QWidget *, const QString &) {};
        platform::SetRegistryStore(nullptr);
        // Deletes an about box left open, so the next test starts without one.
        if (AboutBox *about = aboutWindow())
            delete about;
    }
    // A stub program that leaves a marker file named after it.
    QString stub(const QString &path)
    {
        // The marker is "<path>.ran", made empty by ": >". The quotes let paths with spaces, like
        // "first sysinfo", work.
        writeFile(path, QStringLiteral("#!/bin/sh\n: > '%1.ran'\n").arg(path).toUtf8(), true);
        return path;
    }
    bool ran(const QString &program) const
    {
        // The program runs in its own process, so the marker is polled for up to 10 seconds while
        // events are processed.
        return QTest::qWaitFor([&] { return QFile::exists(program + QStringLiteral(".ran")); }, 10000);
    }

    QTemporaryDir dir;
    QByteArray oldPath;
    std::shared_ptr<platform::MemoryRegistry> registry = std::make_shared<platform::MemoryRegistry>();
    QStringList messages;
};

TEST_F(AboutBoxTest, ShowsTitleVersionAndClosesWithOkEnterOrEscape)
{
    MainWindow form;
    form.run(QStringLiteral("about1"));
    AboutBox *about = aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Scrivel 3.5"));
    EXPECT_EQ(about->lblTitle->text(), QStringLiteral("Scrivel 3.5"));
    EXPECT_EQ(about->lblVersion->text(), QStringLiteral("Version 3.5.0"));
    EXPECT_EQ(about->cmdSysInfo->text(), QStringLiteral("&System Info..."));
    EXPECT_FALSE(about->isModal());
    // The size is the design size in twips divided by 15, which is 382 × 237 pixels.
    EXPECT_EQ(about->size(), QSize(5730 / 15, 3555 / 15));

    // One instance.
    form.run(QStringLiteral("about1"));
    EXPECT_EQ(aboutWindow(), about);

    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        form.run(QStringLiteral("about1"));
        about = aboutWindow();
        ASSERT_NE(about, nullptr);
        // A key click reaches the box's buttons only once the box is the active window.
        QApplication::setActiveWindow(about);
        ASSERT_TRUE(QTest::qWaitForWindowActive(about));
        QTest::keyClick(about, static_cast<Qt::Key>(key));
        // The box is removed through deferred deletion, so those events are flushed before
        // aboutWindow() is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(aboutWindow(), nullptr) << "key " << key;
    }
    form.run(QStringLiteral("about1"));
    aboutWindow()->cmdOK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(aboutWindow(), nullptr);
}

TEST_F(AboutBoxTest, EnterOnTheFocusedSystemInfoButtonRunsSystemInfo)
{
    MainWindow form;
    form.run(QStringLiteral("about1"));
    AboutBox *about = aboutWindow();
    ASSERT_NE(about, nullptr);
    QApplication::setActiveWindow(about);
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    about->cmdSysInfo->setFocus(Qt::TabFocusReason);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        messages.clear();
        // The key goes to the focused System Info button, not to the default OK button.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Nothing to start here: the message says so, and the box stays.
        EXPECT_EQ(messages, QStringList{aboutmessages::noSysInfo}) << "key " << key;
        EXPECT_EQ(aboutWindow(), about) << "key " << key;
    }
}

TEST_F(AboutBoxTest, GetKeyValueReadsTextAndNumbersIntoA1024ByteBuffer)
{
    const char *key = "SOFTWARE\\Scrivel Test";
    registry->SetString(HKEY_LOCAL_MACHINE, key, "WithNul", "closed text", platform::REG_SZ, true);
    registry->SetString(HKEY_LOCAL_MACHINE, key, "WithoutNul", "open text", platform::REG_SZ, false);
    registry->SetString(HKEY_LOCAL_MACHINE, key, "Empty", "", platform::REG_SZ, true);
    registry->SetDword(HKEY_LOCAL_MACHINE, key, "Count", 123456);
    registry->SetDword(HKEY_LOCAL_MACHINE, key, "Big", 0xFFFFFFFFu);
    registry->SetDword(HKEY_LOCAL_MACHINE, key, "Zero", 0);
    registry->SetBinary(HKEY_LOCAL_MACHINE, key, "Blob", {1, 2, 3});
    // 1023 characters plus the terminating NUL fill the 1024-byte buffer exactly; the
    // 1024-character value below does not fit.
    registry->SetString(HKEY_LOCAL_MACHINE, key, "Fits", std::string(1023, 'x'), platform::REG_SZ, true);
    registry->SetString(HKEY_LOCAL_MACHINE, key, "TooLong", std::string(1024, 'x'), platform::REG_SZ, true);

    struct Case
    {
        const char *key;
        const char *value;
        bool ok;
        QString result; // KeyVal is passed in as "before"
    };
    const Case cases[] = {
        {key, "WithNul", true, QStringLiteral("closed text")},
        {key, "WithoutNul", true, QStringLiteral("open text")},
        {key, "Empty", true, QString()},
        {key, "Count", true, QStringLiteral("123456")},
        {key, "Big", true, QStringLiteral("4294967295")},
        {key, "Zero", true, QStringLiteral("0")},
        {key, "Blob", true, QStringLiteral("before")},
        {key, "Fits", true, QString(1023, QLatin1Char('x'))},
        {key, "TooLong", false, QString()},
        {key, "Missing", false, QString()},
        {"SOFTWARE\\Nowhere", "WithNul", false, QString()},
        {"software\\scrivel test", "withnul", true, QStringLiteral("closed text")},
    };
    for (const Case &c : cases) {
        // Each case starts from "before", so an untouched result is visible.
        QString val = QStringLiteral("before");
        EXPECT_EQ(GetKeyValue(HKEY_LOCAL_MACHINE, QLatin1String(c.key), QLatin1String(c.value), val), c.ok) << c.value;
        EXPECT_EQ(val, c.result) << c.value;
    }
}

TEST_F(AboutBoxTest, GetKeyValueOnAFixtureHive)
{
    // Replaces the in-memory store with the registry read from the fixture folder.
    platform::UseRegistryFolder(FIXTURE_DIR "/sysinfo-hive");
    QString val;
    EXPECT_TRUE(GetKeyValue(HKEY_LOCAL_MACHINE, QLatin1String(kPathKey), QStringLiteral("PATH"), val));
    EXPECT_EQ(val, QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared\\MSInfo\\msinfo32.exe"));
    EXPECT_TRUE(GetKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Scrivel Test"), QStringLiteral("Count"), val));
    EXPECT_EQ(val, QStringLiteral("123456"));
    // A string stored without a terminating NUL is still read whole.
    EXPECT_TRUE(GetKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Scrivel Test"), QStringLiteral("NoNul"), val));
    EXPECT_EQ(val, QStringLiteral("open"));

    // The registered program is a Windows path that cannot start here: the
    // start fails, so the message comes up, and the second row is not tried.
    StartSysInfo(nullptr);
    EXPECT_EQ(messages, QStringList{aboutmessages::noSysInfo});
}

TEST_F(AboutBoxTest, StartSysInfoTriesTheRegistryRowsInOrder)
{
    // The first row wins; the second is never started.
    const QString first = stub(dir.filePath(QStringLiteral("first sysinfo")));
    QDir().mkpath(dir.filePath(QStringLiteral("tools")));
    const QString second = stub(dir.filePath(QStringLiteral("tools/MSINFO32.EXE")));
    // First row: the program's full path.
    registry->SetString(HKEY_LOCAL_MACHINE, kPathKey, "PATH", first.toStdString());
    // Second row: the folder in which MSINFO32.EXE is looked for.
    registry->SetString(HKEY_LOCAL_MACHINE, kFolderKey, "MSINFO", dir.filePath(QStringLiteral("tools")).toStdString());

    MainWindow form;
    form.run(QStringLiteral("about1"));
    aboutWindow()->cmdSysInfo->click();
    EXPECT_TRUE(ran(first));
    EXPECT_FALSE(QFile::exists(second + QStringLiteral(".ran")));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_NE(aboutWindow(), nullptr); // the box stays open

    // Without the first row, the folder of the second row with its program.
    registry = std::make_shared<platform::MemoryRegistry>();
    platform::SetRegistryStore(registry);
    registry->SetString(HKEY_LOCAL_MACHINE, kFolderKey, "MSINFO", dir.filePath(QStringLiteral("tools")).toStdString());
    StartSysInfo(nullptr);
    EXPECT_TRUE(ran(second));
    EXPECT_TRUE(messages.isEmpty());

    // The folder without MSINFO32.EXE, and nothing on this desktop: the message.
    QFile::remove(second);
    StartSysInfo(nullptr);
    EXPECT_EQ(messages, QStringList{aboutmessages::noSysInfo});
}

TEST_F(AboutBoxTest, StartSysInfoFallsBackToTheDesktopProgram)
{
    // Both rows missing, nothing installed: the message, nothing started.
    StartSysInfo(nullptr);
    EXPECT_EQ(messages, QStringList{aboutmessages::noSysInfo});

    // Both rows missing, a system-information program on the search path.
    messages.clear();
    // A system-information program found on the search path is the last fallback.
    const QString desktop = stub(dir.filePath(QStringLiteral("bin/hardinfo")));
    StartSysInfo(nullptr);
    EXPECT_TRUE(ran(desktop));
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
