// The journal file: exact texts, refusal of anything that is not whole, the
// owner-only atomic write, and which left journals a starting editor claims.
#include "editor/session/Journal.h"
#include "editor/session/JournalFolder.h"

#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray joined(const Journal &j)
{
    return encodeJournal(j).join();
}

// Script and note are filled in; page is left absent, so the round trip must keep it absent.
Journal sample(const QString &text)
{
    Journal j;
    j.saved = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 7, 250), Qt::UTC);
    j.script.present = true;
    j.script.text = text;
    j.script.file = QStringLiteral("/tmp/a b.pl");
    j.script.title = QStringLiteral("Norvane Scrivel 3.5 - /TMP/A B.PL");
    j.script.breaks = QStringLiteral("cr");
    j.script.ownBreaks = true;
    j.script.disk = {12, 1715954587000000123, fileDigest("print 1;\r\n")};
    j.note.present = true;
    j.note.text = QStringLiteral("line 1\nline 2");
    return j;
}

TEST(Journal, TextsComeBackExactly)
{
    // The texts cover CRLF, a leading byte-order mark, an unpaired surrogate, an embedded NUL (the
    // explicit length of 12 keeps it), non-ASCII and supplementary characters, and a trailing lone
    // CR.
    const QString texts[] = {
        QStringLiteral("a\r\nb\r\n"),
        QStringLiteral("\uFEFFstarts with a byte-order mark"),
        QStringView(u"a lone surrogate \xDCE9 from a byte that was not text").toString(),
        QStringView(u"nul \0 inside", 12).toString(),
        QStringLiteral("\u00A0 no-break space, \u2028 line separator, \U0001F600"),
        QStringLiteral("line without end\r"),
    };
    for (const QString &text : texts) {
        const std::optional<Journal> back = decodeJournal(joined(sample(text)));
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(back->script.text, text);
        EXPECT_EQ(back->script.file, QStringLiteral("/tmp/a b.pl"));
        EXPECT_EQ(back->script.title, QStringLiteral("Norvane Scrivel 3.5 - /TMP/A B.PL"));
        EXPECT_EQ(back->script.breaks, QStringLiteral("cr"));
        EXPECT_TRUE(back->script.ownBreaks);
        EXPECT_EQ(back->script.disk, sample(text).script.disk);
        EXPECT_EQ(back->note.text, QStringLiteral("line 1\nline 2"));
        EXPECT_FALSE(back->page.present);
        EXPECT_EQ(back->saved, sample(text).saved);
    }
}

TEST(Journal, AnythingButAWholeJournalIsRefused)
{
    const QByteArray whole = joined(sample(QStringLiteral("print 1;")));
    ASSERT_TRUE(decodeJournal(whole));
    // A journal cut anywhere is never taken for a shorter one.
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(decodeJournal(whole.left(n))) << n;
    // A trailing extra byte, another version number, a changed length field, an unknown encoding
    // name and an invalid UTF-8 byte must each be refused.
    const QByteArray others[] = {
        whole + "x",
        QByteArray(whole).replace("journal 1", "journal 2"),
        QByteArray(whole).replace("utf8 8\n", "utf8 9\n"),
        QByteArray(whole).replace("script.text utf8", "script.text latin9"),
        QByteArray(whole).replace("print 1;", "print \xff;"),
    };
    for (const QByteArray &bad : others)
        EXPECT_FALSE(decodeJournal(bad)) << bad.toStdString();
}

mode_t modeOf(const QString &path)
{
    // If stat fails, the zeroed struct gives mode 0.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

TEST(JournalFolder, OwnerOnlyAndAWriteReplacesTheOldFileWhole)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("state/scrivel3"));
    ASSERT_TRUE(QDir().mkpath(path));
    ::chmod(QFile::encodeName(path).constData(), 0755);
    JournalFolder folder(path);
    ASSERT_TRUE(folder.open());
    EXPECT_EQ(modeOf(path), mode_t(0700));

    const QString file = folder.ownJournal();
    ASSERT_TRUE(writeFileAtomically(file, {"old"}));
    // The second write, given in two pieces, replaces the old content whole and leaves no
    // temporary *.tmp-* file behind.
    ASSERT_TRUE(writeFileAtomically(file, {"ne", "w"}));
    EXPECT_EQ(testfiles::readAll(file), QByteArray("new"));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(QDir(path).entryList({QStringLiteral("*.tmp-*")}, QDir::Files), QStringList());
}

TEST(JournalFolder, OnlyJournalsOfEndedEditorsAreClaimed)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("scrivel3"));
    // This folder stands for an editor still running; its journal must not be claimed until it is
    // reset.
    auto running = std::make_unique<JournalFolder>(path);
    ASSERT_TRUE(running->open());
    Journal live = sample(QStringLiteral("live"));
    live.saved = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(writeFileAtomically(running->ownJournal(), encodeJournal(live)));

    Journal older = sample(QStringLiteral("older"));
    // Sixty seconds earlier than the sample's time, so "older" is listed after "newer".
    older.saved = older.saved.addSecs(-60);
    ASSERT_TRUE(writeFileAtomically(path + QStringLiteral("/session-1-a.journal"), encodeJournal(older)));
    ASSERT_TRUE(writeFileAtomically(path + QStringLiteral("/session-2-b.journal"), encodeJournal(sample(QStringLiteral("newer")))));
    // A journal with nothing present is removed instead of offered.
    Journal empty;
    empty.saved = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(writeFileAtomically(path + QStringLiteral("/session-3-c.journal"), encodeJournal(empty)));
    // A write cut short by a crash, and a lock of an editor that had no work.
    testfiles::writeFile(path + QStringLiteral("/session-1-a.journal.tmp-Xy12Zq"), "half");
    testfiles::writeFile(path + QStringLiteral("/session-4-d.lock"), "");

    JournalFolder starting(path);
    ASSERT_TRUE(starting.open());
    {
        std::vector<LeftJournal> left = starting.claimLeftJournals();
        // Of the three finished journals, only the two that have work are returned, newest saved
        // time first.
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].journal.script.text, QStringLiteral("newer"));
        EXPECT_EQ(left[1].journal.script.text, QStringLiteral("older"));
        // Claimed: a third editor starting now sees neither.
        JournalFolder third(path);
        ASSERT_TRUE(third.open());
        // Claiming takes the journals away, so an editor starting next finds none.
        EXPECT_TRUE(third.claimLeftJournals().empty());
    }
    // Claiming also deletes the empty journal, the half-written temporary file and the stray lock.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("/session-3-c.journal")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("/session-1-a.journal.tmp-Xy12Zq")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("/session-4-d.lock")));

    // The running editor's journal is offered only once it has ended.
    const QString livePath = running->ownJournal();
    // Once the running folder is destroyed, its journal is claimable. Saved at the current time,
    // it is listed first.
    running.reset();
    std::vector<LeftJournal> left = starting.claimLeftJournals();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].path, livePath);
}

} // namespace
