#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <optional>

// What a file was when its text was last opened or saved: its size, its
// modification time and a digest of its bytes.
struct DiskStamp
{
    qint64 size = -1;
    qint64 mtimeNs = 0;
    QByteArray digest; // fileDigest() of the bytes

    bool known() const { return size >= 0 && !digest.isEmpty(); }
    bool operator==(const DiskStamp &) const = default;
};

// The digest the journal keeps of a file's bytes (BLAKE2b-256).
QByteArray fileDigest(QByteArrayView bytes);
// The stamp of the file at path now, reading it whole; unknown when it cannot be read.
DiskStamp stampOfFile(const QString &path);

// One window's unsaved work as the journal keeps it. The text is stored
// exactly as the window holds it, every character included.
struct JournalPart
{
    bool present = false;
    QString text;
    QString file; // the script's CurrentFileName; the file the page came from
    QString title; // the main window's title (script only)
    // The kind of line break the window's new lines take: "crlf", "lf" or "cr".
    QString breaks = QStringLiteral("crlf");
    // The text holds each line's own break as its file does. Journals of
    // earlier versions hold every break as CR LF instead.
    bool ownBreaks = false;
    DiskStamp disk; // the file when the text was last opened or saved

    bool operator==(const JournalPart &) const = default;
};

// The unsaved work of one editor process: the script, the Jotwell note and
// the Tagwell page, and when it was written.
struct Journal
{
    QDateTime saved; // UTC
    JournalPart script;
    JournalPart note;
    JournalPart page;

    bool holdsWork() const { return script.present || note.present || page.present; }
};

// The file format, version 1: a first line "scrivel3 journal 1", a line
// "saved <ISO 8601 UTC time>", then fields, each a line "<part>.<name>
// <encoding> <byte length>" followed by that many bytes and a line feed, and
// a last line "end". Texts are UTF-8, or UTF-16LE when they hold a lone
// surrogate (a byte of a script that was not valid text), so every text comes
// back exactly. Unknown fields are skipped, so later programs may add some.
QByteArrayList encodeJournal(const Journal &journal);
// Null, with the reason, for anything that is not a whole version-1 journal.
std::optional<Journal> decodeJournal(const QByteArray &bytes, QString *error = nullptr);
