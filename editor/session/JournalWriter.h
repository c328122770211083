#pragma once

#include "editor/session/Journal.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// What the writer needs for one journal. The user-interface thread only
// copies each window's text (a shared QString, no copy of the characters);
// turning it into the form the journal keeps and comparing it with the text
// last opened or saved happens on the writer.
struct JournalRequest
{
    struct Part
    {
        std::function<QString()> text; // run on the writer; null: no such window
        std::optional<QString> baseline; // last opened or saved; none: never
        QString file;
        QString title;
        bool lfBreaks = false;
    };
    Part script;
    Part note;
    Part page;
    // Deleted once this journal is safely on disk (a journal taken over from
    // an editor that ended).
    QStringList removeAfter;
};

// Makes the journal of a request and writes it to path, or deletes the file
// when no window holds work. Runs on the writer; also callable directly.
bool writeJournal(const QString &path, const JournalRequest &request, bool *onDisk, QString *error);

// One writer thread per journal. Requests that arrive while one is written
// are coalesced: only the newest waits, so the writer never falls behind.
class JournalWriter
{
public:
    explicit JournalWriter(QString path);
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
    QString lastError() const;

private:
    void run();

    const QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<JournalRequest> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_onDisk = false;
    QString m_error;
    std::thread m_thread;
};
