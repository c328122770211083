#pragma once

// Real files in temporary folders, read and written whole by the editor's tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <vector>

namespace testfiles {

// The file's bytes, or a marker that no file content equals.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Files as editors meet them, each with the line break that one more save
// adds: the kind most of its line breaks are, CR LF when there is none.
struct LineBreakCase
{
    const char *what;
    QByteArray bytes;
    QByteArray closing;
};

inline std::vector<LineBreakCase> lineBreakCases()
{
    const LineBreakCase plain[] = {
        {"LF", "#!/usr/bin/perl\nprint 1;\n\nexit;\n", "\n"},
        {"CR LF", "#!/usr/bin/perl\r\nprint 1;\r\n", "\r\n"},
        {"mostly LF", "a\nb\r\nc\nd", "\n"},
        {"mostly CR LF", "a\r\nb\nc\r\n", "\r\n"},
        {"CR only", "a\rb\r", "\r"},
        {"no line break", "print 1;", "\r\n"},
        // A lone CR inside a line of an LF file, and the two Unicode separators.
        {"LF with lone CR, U+2028, U+2029", "print \"a\rb\";\nmy $s = 'x\xe2\x80\xa8y\xe2\x80\xa9z';\n", "\n"},
    };
    std::vector<LineBreakCase> cases;
    for (const LineBreakCase &c : plain) {
        cases.push_back(c);
        cases.push_back({c.what, QByteArray("\xef\xbb\xbf") + c.bytes, c.closing}); // with a byte-order mark
    }
    return cases;
}

// Paths that are not ordinary files: a folder, a pipe nobody writes to, a
// socket, and a device that never ends. Made in the folder given.
inline std::vector<QString> notOrdinaryFiles(const QString &folder)
{
    std::vector<QString> paths;
    const QString sub = folder + QStringLiteral("/folder.pl");
    EXPECT_TRUE(QDir().mkpath(sub));
    paths.push_back(sub);
    const QString fifo = folder + QStringLiteral("/pipe.pl");
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    paths.push_back(fifo);
    const QString socketPath = folder + QStringLiteral("/socket.pl");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socketPath);
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << name.constData();
    ::close(s); // the socket file stays
    paths.push_back(socketPath);
    paths.push_back(QStringLiteral("/dev/zero"));
    return paths;
}

} // namespace testfiles
