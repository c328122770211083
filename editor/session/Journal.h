#pragma once

#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <optional>

// One window's unsaved work as the journal keeps it. The text is stored
// exactly as the window holds it (line breaks and every character included).
struct JournalPart
{
    bool present = false;
    QString text;
    QString file; // the script's CurrentFileName; the file the page came from
    QString title; // the main window's title (script only)
    bool lfBreaks = false; // the file's own line breaks are LF, not CR LF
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
