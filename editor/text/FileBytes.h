#pragma once

#include <QByteArray>
#include <QString>

// Reading and writing whole files for the editor's Open and Save commands.

// What reading a file gave.
struct FileRead
{
    enum class Status {
        Read,       // bytes holds the whole file
        CannotOpen, // missing, not permitted, ...: reason holds the system's words
        NotAFile,   // a folder, device, pipe or socket: reason says which
        TooLarge,   // longer than the limit
        ReadFailed, // opened, but reading failed: reason holds the system's words
    };
    Status status = Status::CannotOpen;
    QByteArray bytes;
    QString reason;
    // CannotOpen because nothing is there by that name (yet).
    bool missing = false;
};

// Reads the whole file at path, if it is an ordinary file of at most limit
// bytes. Nothing that is not an ordinary file is read or waited for, and a
// file whose size the system does not report is read no further than one
// byte past the limit.
FileRead readFileBytes(const QString &path, qint64 limit);

// The largest document (help, tutorial, RTF) a surface loads.
constexpr qint64 maxDocumentBytes = 64 * 1024 * 1024;

// Writes bytes as the whole new content of the file at path. An ordinary file
// is replaced only once the new content is completely on disk, keeping its
// permissions, owner and group. It is written in place instead when it has
// several hard links (so they stay one file), when its owner or group could
// not be kept, or when no new file can be made in its folder. A device is
// written in place; a folder, pipe or socket is refused. On failure returns
// false and sets error to the system's reason.
bool writeFileBytes(const QString &path, const QByteArray &bytes, QString *error);
