/*
 * Writes and reads a text journal of up to three parts: script, note and page. encodeJournal emits
 * a magic line, a `saved` time line, the fields of each present part and an `end` line, as a list
 * of byte chunks rather than one buffer. decodeJournal parses the same layout back. Each field is
 * a header `part.name encoding length`, then exactly that many bytes, then a newline, so a value
 * may hold newlines or any other bytes. stampOfFile and fileDigest supply the size, nanosecond
 * mtime and BLAKE2b-256 digest that a part's `disk` field records.
 */
#include "editor/session/Journal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QtEndian>

#include <sys/stat.h>

namespace {

const QByteArray kMagic = QByteArrayLiteral("scrivel3 journal 1\n");
const QByteArray kEnd = QByteArrayLiteral("end\n");

// Valid UTF-16 is stored as UTF-8. A string with unpaired surrogates cannot be carried by UTF-8,
// so it is stored as raw little-endian UTF-16 and reads back unchanged. The length counts bytes,
// not characters: a file value of "é" gives the header `note.file utf8 2`, then two bytes, then a
// newline.
void addField(QByteArrayList &out, const char *part, const char *name, const QString &value)
{
    QByteArray bytes;
    const char *encoding = "utf8";
    if (value.isValidUtf16()) {
        bytes = value.toUtf8();
    } else {
        encoding = "utf16le";
        bytes.resize(value.size() * 2);
        qToLittleEndian<char16_t>(value.utf16(), value.size(), bytes.data());
    }
    out << QByteArray(part) + '.' + name + ' ' + encoding + ' ' + QByteArray::number(bytes.size()) + '\n';
    out << bytes;
    out << QByteArrayLiteral("\n");
}

const QString kDigestName = QStringLiteral("blake2b-256");

// An absent part writes nothing at all. withTitle decides whether a title is written, and `lines
// own` appears only when ownBreaks is set. The disk field is four space-separated words: size,
// mtime in ns, the digest name and the hex digest.
void addPart(QByteArrayList &out, const char *name, const JournalPart &p, bool withTitle)
{
    if (!p.present)
        return;
    addField(out, name, "file", p.file);
    if (withTitle)
        addField(out, name, "title", p.title);
    addField(out, name, "breaks", p.breaks);
    if (p.ownBreaks)
        addField(out, name, "lines", QStringLiteral("own"));
    if (p.disk.known())
        addField(out, name, "disk",
                 QStringLiteral("%1 %2 %3 %4")
                     .arg(p.disk.size)
                     .arg(p.disk.mtimeNs)
                     .arg(kDigestName, QString::fromLatin1(p.disk.digest.toHex())));
    // The text last: its presence marks the part as present.
    addField(out, name, "text", p.text);
}

// Returns nullopt for invalid UTF-8, for an odd byte count under utf16le, or for an encoding name
// it does not know. decodeJournal rejects the whole journal on any of these.
std::optional<QString> decodeValue(QByteArrayView encoding, QByteArrayView bytes)
{
    if (encoding == "utf8") {
        // A leading U+FEFF is text like any other.
        QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        QString s = decode(bytes);
        if (decode.hasError())
            return std::nullopt;
        return s;
    }
    if (encoding == "utf16le") {
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        QString s(bytes.size() / 2, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(bytes.data(), s.size(), s.data());
        return s;
    }
    return std::nullopt;
}

} // namespace

QByteArray fileDigest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
}

// Returns the default-built DiskStamp when the path cannot be stat'ed, is not a regular file,
// cannot be opened, or cannot be read through to the end. Otherwise the size comes from the open
// file and the time from the stat.
DiskStamp stampOfFile(const QString &path)
{
    DiskStamp d;
    QFile f(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !f.open(QIODevice::ReadOnly))
        return d;
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    if (!hash.addData(&f) || f.error() != QFileDevice::NoError)
        return d;
    d.size = f.size();
    // Seconds and nanoseconds fold into one count: 2 s and 5 ns give 2,000,000,005.
    d.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    d.digest = hash.result();
    return d;
}

QByteArrayList encodeJournal(const Journal &journal)
{
    QByteArrayList out;
    out << kMagic;
    // The time is written in UTC with milliseconds, so it decodes to the same instant whatever the
    // local time zone.
    out << QByteArrayLiteral("saved ") + journal.saved.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    addPart(out, "script", journal.script, true);
    addPart(out, "note", journal.note, false);
    addPart(out, "page", journal.page, false);
    out << kEnd;
    return out;
}

// Every structural problem returns nullopt, and a short reason when error is non-null. A partly
// read journal is never returned.
std::optional<Journal> decodeJournal(const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<Journal> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!bytes.startsWith(kMagic))
        return fail(QStringLiteral("not a version-1 journal"));
    qsizetype pos = kMagic.size();
    // Yields the bytes up to the next newline and moves pos past it. It gives nullopt when no
    // newline is left, which is how a file cut off mid-line shows up as "cut short".
    const auto line = [&bytes, &pos]() -> std::optional<QByteArray> {
        const qsizetype nl = bytes.indexOf('\n', pos);
        if (nl < 0)
            return std::nullopt;
        QByteArray l = bytes.mid(pos, nl - pos);
        pos = nl + 1;
        return l;
    };

    Journal j;
    const std::optional<QByteArray> saved = line();
    if (!saved || !saved->startsWith("saved "))
        return fail(QStringLiteral("no time"));
    j.saved = QDateTime::fromString(QString::fromLatin1(saved->mid(6)), Qt::ISODateWithMs);
    if (!j.saved.isValid())
        return fail(QStringLiteral("bad time"));

    for (;;) {
        const std::optional<QByteArray> header = line();
        if (!header)
            return fail(QStringLiteral("cut short"));
        if (*header == "end") {
            // Anything after the end line rejects the file, so appended bytes are not ignored.
            if (pos != bytes.size())
                return fail(QStringLiteral("bytes after the end"));
            return j;
        }
        const QList<QByteArray> words = header->split(' ');
        bool ok = false;
        const qsizetype length = words.size() == 3 ? words.at(2).toLongLong(&ok) : -1;
        // The value must leave room for its closing newline. With 10 bytes left after pos, length
        // may be at most 9, and the byte at pos+length must be a newline.
        if (!ok || length < 0 || length > bytes.size() - pos - 1 || bytes.at(pos + length) != '\n')
            return fail(QStringLiteral("bad field \"%1\"").arg(QString::fromLatin1(header->left(80))));
        const std::optional<QString> value = decodeValue(words.at(1), QByteArrayView(bytes.constData() + pos, length));
        pos += length + 1;
        if (!value)
            return fail(QStringLiteral("bad text in \"%1\"").arg(QString::fromLatin1(header->left(80))));

        const QList<QByteArray> name = words.at(0).split('.');
        if (name.size() != 2)
            return fail(QStringLiteral("bad field name"));
        JournalPart *part = name.at(0) == "script" ? &j.script
                            : name.at(0) == "note" ? &j.note
                            : name.at(0) == "page" ? &j.page
                                                   : nullptr;
        // An unknown part name is skipped only after its value has been consumed, so the fields
        // that follow still parse. An unknown field name of a known part likewise matches no
        // branch below.
        if (!part)
            continue;
        const QByteArray &field = name.at(1);
        if (field == "text") {
            // Only a text field marks a part present, which is why addPart writes text last.
            part->text = *value;
            part->present = true;
        } else if (field == "file") {
            part->file = *value;
        } else if (field == "title") {
            part->title = *value;
        } else if (field == "breaks") {
            part->breaks = *value;
        } else if (field == "lines") {
            // Any value other than "own" clears ownBreaks.
            part->ownBreaks = *value == QLatin1String("own");
        } else if (field == "disk") {
            // A stamp this program cannot read is no stamp: the file is not compared.
            const QStringList w = value->split(QLatin1Char(' '));
            bool sizeOk = false;
            bool timeOk = false;
            DiskStamp d;
            // For example, "12 5 blake2b-256 ab" gives size 12, mtime 5 ns and a one-byte digest.
            // A different digest name, a bad number, a negative size or an empty digest leaves
            // part->disk untouched.
            if (w.size() == 4 && w.at(2) == kDigestName) {
                d.size = w.at(0).toLongLong(&sizeOk);
                d.mtimeNs = w.at(1).toLongLong(&timeOk);
                d.digest = QByteArray::fromHex(w.at(3).toLatin1());
            }
            if (sizeOk && timeOk && d.size >= 0 && !d.digest.isEmpty())
                part->disk = d;
        }
    }
}
