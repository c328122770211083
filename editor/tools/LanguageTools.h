#pragma once

#include "editor/tools/PerlProcess.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTemporaryDir;

// The aids that read a script or a page without running it: perltidy,
// perlcritic and HTML Tidy, each the tool its community maintains.
enum class LanguageTool { Tidy, Critic, HtmlCheck };

struct LanguageToolInfo
{
    const char *program;
    const char *package; // the Debian package that brings it
    const char *purpose; // "tidy scripts"
};

LanguageToolInfo languageToolInfo(LanguageTool tool);

// One message of a tool: a place in the text and what it says there.
struct ToolRow
{
    int line = 0; // 1-based; 0 when it names no line
    int column = 0; // 1-based; 0 when it names no column
    QString kind; // "Error", "Warning", or the critic's policy
    QString text;
};

struct ToolReport
{
    LanguageTool tool = LanguageTool::Tidy;
    bool ok = false; // the tool ran to its end and found nothing wrong
    QString summary;
    QList<ToolRow> rows;
    int severity = 5; // of a critique
    // The tidied script (perltidy only), as text with LF line breaks; set only
    // when perltidy finished without an error.
    bool hasResult = false;
    QString result;
};

// The jobs, given the text on standard input, each in an empty private folder
// so that no settings file of a stranger's folder is read.
// perltidy with the user's ~/.perltidyrc when there is one, else with none.
PerlJob tidyJob(const QString &text, const QString &folder, const QString &home);
PerlJob criticJob(const QString &text, const QString &folder, int severity);
PerlJob htmlCheckJob(const QString &text, const QString &folder);

ToolReport readTidy(const PerlOutcome &outcome, const QString &input, int timeLimitMs);
ToolReport readCritic(const PerlOutcome &outcome, int severity, int timeLimitMs);
ToolReport readHtmlCheck(const PerlOutcome &outcome, int timeLimitMs);

// Runs one tool at a time on the event loop, time-limited and output-capped
// like the syntax check.
class LanguageToolRunner : public QObject
{
    Q_OBJECT
public:
    enum class Start { Started, Busy, NoTool, NoTemporaryFolder };

    static constexpr int kTimeLimitMs = 30'000;

    explicit LanguageToolRunner(QObject *parent = nullptr);
    ~LanguageToolRunner() override;

    bool isBusy() const { return m_process->isRunning(); }
    PerlProcess &process() { return *m_process; }
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    Start run(LanguageTool tool, const QString &text, int severity = 5);

signals:
    void finished(const ToolReport &report);

private:
    void done(const PerlOutcome &outcome);

    PerlProcess *m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    LanguageTool m_tool = LanguageTool::Tidy;
    QString m_input;
    int m_severity = 5;
    int m_timeLimitMs = kTimeLimitMs;
};
