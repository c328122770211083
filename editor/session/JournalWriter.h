#pragma once

#include "editor/session/Journal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// What the writer is told about one window. The user-interface thread only
// hands over texts it already holds; digests, comparisons, encoding and the
// write happen on the writer.
struct JournalRequest
{
    struct Part
    {
        enum class Text {
            Keep, // as the last request gave it
            None, // the window is gone, or its text is its file's
            Given, // text holds the window's text now
        };
        Text what = Text::Keep;
        QString text; // each line with its own break
        QString file;
        QString title;
        QString breaks = QStringLiteral("crlf");

        // The window's text was just read from the file stampPath (its bytes
        // in openedBytes, or its text in fileText), or written to it (its
        // text in fileText): that text needs no keeping, and the file's stamp
        // is taken.
        std::optional<QByteArray> openedBytes;
        std::optional<QString> fileText;
        QString stampPath;
        // Work put back from a journal: the stamp its file had then.
        std::optional<DiskStamp> restoredStamp;
    };
    Part script;
    Part note;
    Part page;
    // Deleted once this journal is safely on disk (a journal taken over from
    // an editor that ended).
    QStringList removeAfter;
};

// One writer thread per journal. Requests that arrive while one is written
// are merged: only the newest waits, so the writer never falls behind. A
// window holds work when its text is not empty and differs from what was last
// opened or saved in it (compared by digest, no copy of the file's text is
// kept). A journal that would not change is not written again.
class JournalWriter
{
public:
    // encode turns a window's text into its file's bytes, for the comparison.
    using Encode = std::function<QByteArray(const QString &)>;
    // Called on the writer after each write that was tried: whether the work
    // is now on disk as asked (or there was none to keep), and why not.
    using Report = std::function<void(bool ok, const QString &error)>;

    JournalWriter(QString path, Encode encode, Report report = {});
    // Finishes what is pending, then stops.
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    void post(JournalRequest request);
    // The last write: waits until it is done. Later requests are ignored.
    void finish(JournalRequest request);
    // Waits until nothing is pending or being written.
    void waitIdle();

    bool journalOnDisk() const;
    // Empty when the last write succeeded.
    QString lastError() const;

private:
    struct PartState
    {
        JournalPart kept; // what the journal holds for the window
        QByteArray baseline; // digest of the file's bytes the text came from or went to
        DiskStamp disk;
        bool hasBaseline = false;
    };
    void run();
    static void merge(JournalRequest::Part &older, JournalRequest::Part newer);
    void apply(PartState &state, JournalRequest::Part &p) const;
    bool write(const JournalRequest &request, QString *error);

    const QString m_path;
    const Encode m_encode;
    const Report m_report;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<JournalRequest> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_onDisk = false;
    QString m_error;
    // Writer-thread state.
    PartState m_script;
    PartState m_note;
    PartState m_page;
    std::optional<Journal> m_written; // what is on disk; none: nothing
    bool m_failedLast = false;
    std::thread m_thread;
};
