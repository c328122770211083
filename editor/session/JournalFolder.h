#pragma once

#include "editor/session/Journal.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// An exclusive flock on a lock file, held while the object lives; the kernel
// drops it when the process ends, however it ends.
class JournalLock
{
public:
    // Null when another process holds the lock, or the file cannot be made.
    static std::unique_ptr<JournalLock> claim(const QString &path);
    ~JournalLock();
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

    const QString &path() const { return m_path; }
    // Removes the lock file while still holding it.
    void remove();

private:
    JournalLock(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    QString m_path;
    int m_fd;
};

// Writes the pieces to path so that a crash at any moment leaves either the
// old file or the new one whole: a temporary file beside it (owner-only),
// synced to disk, renamed over the target, and the folder synced.
bool writeFileAtomically(const QString &path, const QByteArrayList &pieces, QString *error = nullptr);

// A journal left by an editor that has ended (its lock was free), claimed by
// this process until the object goes.
struct LeftJournal
{
    QString path;
    std::unique_ptr<JournalLock> lock;
    Journal journal;

    // Deletes the journal and its lock file.
    void discard();
};

// A journal that could not be read, renamed beside the others.
struct KeptAsideJournal
{
    QString path; // its new name
    QDateTime written; // when it was last written, local time
};

// The folder of journals, $XDG_STATE_HOME/scrivel3 (by default
// ~/.local/state/scrivel3), owner-only. A folder that is a symbolic link or
// belongs to another user is never changed or written: the journal goes to
// the fallback, $XDG_RUNTIME_DIR/scrivel3, instead. Each editor process keeps its own
// journal "session-<id>.journal" beside a lock file "session-<id>.lock" that
// it holds for its whole life, so a journal whose lock is free belongs to an
// editor that has ended.
class JournalFolder
{
public:
    static QString defaultPath();
    // Empty when XDG_RUNTIME_DIR is not set to an absolute path.
    static QString fallbackPath();

    explicit JournalFolder(QString path);

    // Makes the folder (0700) if needed and claims this process's own lock.
    // A folder that is a link, or is not this user's, is refused untouched.
    bool open(QString *error = nullptr);
    // Whether the folder exists, is this user's own and private, changing
    // nothing: a folder to look for left journals in, without a lock of its own.
    bool existsPrivate() const;
    bool isOpen() const { return m_own != nullptr; }

    const QString &path() const { return m_path; }
    QString ownJournal() const { return m_ownJournal; }
    JournalLock *ownLock() const { return m_own.get(); }

    // Journals of ended editors that hold work, newest first, each claimed.
    // One that cannot be read is renamed "<name>.unreadable-<time>" and its
    // new path added to keptAside; one without work is deleted.
    std::vector<LeftJournal> claimLeftJournals(std::vector<KeptAsideJournal> *keptAside = nullptr) const;

private:
    QString m_path;
    QString m_ownJournal;
    std::unique_ptr<JournalLock> m_own;
};

// Reads and decodes a journal file.
std::optional<Journal> readJournal(const QString &path, QString *error = nullptr);
