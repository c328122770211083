#pragma once

#include "editor/session/JournalFolder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class JotwellWindow;
class JournalWriter;
struct JournalRequest;
class MainWindow;
class QTextDocument;
class TagwellWindow;

// Keeps the unsaved work of the editor's windows (the script with its title
// and CurrentFileName, the Jotwell note, the Tagwell page with the file it
// came from) in a journal, so that nothing typed is lost when the program
// ends by Exit, by a signal, by a crash or by a power cut; and offers the
// work left by an editor that ended at the next start. Exit still asks
// nothing: the work simply waits in the journal.
//
// The journal is written a short time after the last change, at once after
// a Save, and a last time when the program ends. The windows' texts are only
// copied here (shared, not duplicated); the writer thread does the rest.
class SessionJournal : public QObject
{
    Q_OBJECT
public:
    // Journals into folder. When the folder cannot be used the editor runs
    // as before, without a journal (a warning goes to standard error).
    explicit SessionJournal(MainWindow &form, const QString &folder = JournalFolder::defaultPath());
    // Stops the writer after what is pending; the journal stays as written.
    ~SessionJournal() override;

    bool isActive() const { return m_writer != nullptr; }
    QString journalPath() const { return m_folder.ownJournal(); }
    // The time from the last change to the write: 2 s, or the milliseconds
    // of SCRIVEL3_JOURNAL_DELAY_MS.
    int delay() const { return m_timer.interval(); }

    // SIGTERM and SIGHUP write the journal and end the program.
    void endOnTerminationSignals();

    // Asks once, after the main window is first shown, whether to restore
    // the newest work left by an editor that ended: Yes restores it, No
    // discards it; a box closed otherwise keeps it for the next start.
    void offerLeftWork();
    enum class Offer { NotYet, Asking, Done };
    Offer offerState() const { return m_offer; }

    void writeNow();
    // The last write, when the program ends: returns once it is on disk.
    void finish();
    // Returns once every requested write is done.
    void waitIdle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Tracked
    {
        quint64 generation = 0; // counts the window's changes
        quint64 copied = ~quint64(0); // the generation raw was copied at
        QString raw; // the document's own text, line breaks as separators
        std::optional<QString> baseline; // last opened or saved, in text() form
        QString file;
    };
    void changed(Tracked &t);
    void attachJotwell(JotwellWindow *w);
    void attachTagwell(TagwellWindow *w);
    void attachOpenWindows();
    static const QString &copyOf(Tracked &t, const QTextDocument &doc);
    JournalRequest request();
    void restore(const Journal &journal);
    QString describe(const Journal &journal) const;

    MainWindow &m_form;
    JournalFolder m_folder;
    std::unique_ptr<JournalWriter> m_writer;
    QTimer m_timer;
    Tracked m_script;
    Tracked m_note;
    Tracked m_page;
    QPointer<JotwellWindow> m_jotwell;
    QPointer<TagwellWindow> m_tagwell;
    Offer m_offer = Offer::NotYet;
    bool m_finished = false;
    std::unique_ptr<JournalLock> m_takenOver; // the lock of a journal restored from
    QStringList m_removeAfter;
};
