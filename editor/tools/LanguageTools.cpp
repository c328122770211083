/*
 * Runs perltidy, perlcritic and tidy on the editor's text and reads their answers into
 * ToolReports. tidyJob, criticJob and htmlCheckJob each build a PerlJob with the text on standard
 * input; readTidy, readCritic and readHtmlCheck parse the outcome, each using interruption so that
 * a run that was stopped or never began is reported as such. LanguageToolRunner ties these
 * together: run checks that the program is on the search path, makes a temporary working folder
 * and starts one job at a time on its PerlProcess, and done reads the outcome with the tool run
 * remembered, removes the folder and emits the report.
 */
#include "editor/tools/LanguageTools.h"

#include "editor/text/ScriptFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

LanguageToolInfo languageToolInfo(LanguageTool tool)
{
    // Each entry starts with the program to run, read through .program, followed by two more
    // strings. HtmlCheck breaks out of the switch to the last return, which any other value also
    // reaches.
    switch (tool) {
    case LanguageTool::Tidy:
        return {"perltidy", "perltidy", "tidy scripts"};
    case LanguageTool::Critic:
        return {"perlcritic", "libperl-critic-perl", "critique scripts"};
    case LanguageTool::HtmlCheck:
        break;
    }
    return {"tidy", "tidy", "check HTML pages"};
}

namespace {

PerlJob jobIn(const QString &folder, const QStringList &arguments, const QByteArray &input)
{
    PerlJob job;
    job.arguments = arguments;
    job.workingFolder = folder;
    // Unlike a CGI run, a tool gets the editor's whole environment.
    job.environment = QProcessEnvironment::systemEnvironment();
    job.hasInput = true;
    job.input = input;
    return job;
}

// Why a tool gave no answer of its own, or an empty text when it ended by itself.
QString interruption(LanguageTool tool, const PerlOutcome &outcome, int timeLimitMs)
{
    const QString program = QString::fromLatin1(languageToolInfo(tool).program);
    // Only an Exited run yields an empty text, which the readers take as leave to go on and read
    // the output.
    switch (outcome.end) {
    case PerlOutcome::End::TimedOut:
        return QStringLiteral("Stopped: %1 was still running after the time limit of %2 seconds.")
            .arg(program)
            .arg(timeLimitMs / 1000.0);
    case PerlOutcome::End::OutputCapped:
        return QStringLiteral("Stopped: the output of %1 passed its limit.").arg(program);
    case PerlOutcome::End::Signalled:
        // For a signalled run, exitCode holds the signal's number.
        return QStringLiteral("%1 was ended by signal %2.").arg(program).arg(outcome.exitCode);
    case PerlOutcome::End::FailedToStart:
        return QStringLiteral("%1 could not be started: %2").arg(program, outcome.failure);
    case PerlOutcome::End::Exited:
        break;
    }
    return QString();
}

QStringList lines(const QByteArray &bytes)
{
    // A trailing line break leaves a final empty string; every caller skips lines that are empty
    // or do not match.
    QStringList out = decodeScriptText(bytes).split(QLatin1Char('\n'));
    for (QString &l : out)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return out;
}

} // namespace

PerlJob tidyJob(const QString &text, const QString &folder, const QString &home)
{
    const QString profile = QDir(home).filePath(QStringLiteral(".perltidyrc"));
    const QFileInfo rc(profile);
    // The profile is used only when home is set and .perltidyrc there is a readable file; with an
    // empty home the path would be a bare relative name looked up in the working folder. Otherwise
    // -npro keeps perltidy from reading any profile.
    const QString profileSwitch = !home.isEmpty() && rc.isFile() && rc.isReadable() ? QStringLiteral("-pro=") + profile
                                                                                    : QStringLiteral("-npro");
    // -st sends the tidied script to standard output and -se the messages to standard error, where
    // readTidy looks for each.
    return jobIn(folder, {QStringLiteral("-st"), QStringLiteral("-se"), profileSwitch}, encodeScriptText(text));
}

// The severity is held to 1..5 (0 gives 1, 7 gives 5); the format's backslash escapes are passed
// as they are for perlcritic to expand into tabs and line breaks.
PerlJob criticJob(const QString &text, const QString &folder, int severity)
{
    // One row per violation: line, column, severity, policy, message.
    return jobIn(folder,
                 {QStringLiteral("--severity"), QString::number(qBound(1, severity, 5)), QStringLiteral("--verbose"),
                  QStringLiteral("%l\\t%c\\t%s\\t%p\\t%m\\n")},
                 encodeScriptText(text));
}

PerlJob htmlCheckJob(const QString &text, const QString &folder)
{
    // The page goes as UTF-8, not in the script code page, and -utf8 tells tidy so.
    return jobIn(folder, {QStringLiteral("-errors"), QStringLiteral("-quiet"), QStringLiteral("-utf8")}, text.toUtf8());
}

ToolReport readTidy(const PerlOutcome &outcome, const QString &input, int timeLimitMs)
{
    ToolReport report;
    report.tool = LanguageTool::Tidy;
    static const QRegularExpression numbered(QStringLiteral("^<stdin>:\\s*(\\d+):\\s?(.*)$"));
    static const QRegularExpression plain(QStringLiteral("^<stdin>:\\s?(.*)$"));
    // clean decides both the kind of each message row and whether the output is taken as the
    // result.
    const bool clean = outcome.end == PerlOutcome::End::Exited && outcome.exitCode == 0;
    // Rows are read before the interruption check, so a stopped run still shows the messages it
    // wrote.
    for (const QString &l : lines(outcome.err)) {
        ToolRow row;
        row.kind = clean ? QStringLiteral("Warning") : QStringLiteral("Error");
        if (const auto m = numbered.match(l); m.hasMatch()) {
            row.line = m.captured(1).toInt();
            row.text = m.captured(2).trimmed();
        } else if (const auto p = plain.match(l); p.hasMatch()) {
            row.text = p.captured(1).trimmed();
        } else {
            row.text = l.trimmed();
        }
        // The caret lines that point under a quoted line say nothing on their own.
        if (row.text.isEmpty() || row.text == QLatin1String("^") || row.text.contains(QLatin1String("Error Output Stream")))
            continue;
        report.rows.append(row);
    }
    if (const QString stop = interruption(LanguageTool::Tidy, outcome, timeLimitMs); !stop.isEmpty()) {
        report.summary = stop;
        return report;
    }
    // A clean exit with no output is treated as a failure too, so the script is never replaced by
    // nothing.
    if (!clean || outcome.out.isEmpty()) {
        report.summary = QStringLiteral("perltidy found errors (exit status %1); the script was left as it was.")
                             .arg(outcome.exitCode);
        return report;
    }
    report.ok = true;
    report.hasResult = true;
    // Example: input "print 1;" with output "print 1;\n" gives "print 1;"; an input that ends in a
    // line break keeps the one perltidy wrote.
    report.result = decodeScriptText(outcome.out);
    // perltidy ends its output with a line break; the script keeps the end it had.
    if (!input.endsWith(QLatin1Char('\n')) && report.result.endsWith(QLatin1Char('\n')))
        report.result.chop(1);
    report.summary = QStringLiteral("perltidy tidied the script.");
    return report;
}

ToolReport readCritic(const PerlOutcome &outcome, int severity, int timeLimitMs)
{
    ToolReport report;
    report.tool = LanguageTool::Critic;
    report.severity = severity;
    if (const QString stop = interruption(LanguageTool::Critic, outcome, timeLimitMs); !stop.isEmpty()) {
        report.summary = stop;
        return report;
    }
    // Each row needs five tab-separated fields; blank lines and lines outside the format are
    // skipped.
    for (const QString &l : lines(outcome.out)) {
        const QStringList f = l.split(QLatin1Char('\t'));
        if (f.size() < 5)
            continue;
        ToolRow row;
        row.line = f[0].toInt();
        row.column = f[1].toInt();
        // The policy goes in kind and the severity field is not read; a message holding a tab was
        // split, so fields from the fifth on are joined again with spaces.
        row.kind = f[3];
        row.text = f.mid(4).join(QLatin1Char(' ')).trimmed();
        report.rows.append(row);
    }
    // Exit 0 means no violations, and 2 with rows means violations found; anything else, 2 with no
    // readable rows included, is a failure whose standard error is added line by line as Error
    // rows.
    if (outcome.exitCode == 0) {
        report.ok = true;
        report.summary = QStringLiteral("Severity %1: source OK.").arg(severity);
    } else if (outcome.exitCode == 2 && !report.rows.isEmpty()) {
        report.summary = QStringLiteral("Severity %1: %2 violation(s).").arg(severity).arg(report.rows.size());
    } else {
        report.summary = QStringLiteral("perlcritic could not critique the script (exit status %1).").arg(outcome.exitCode);
        for (const QString &l : lines(outcome.err))
            if (!l.trimmed().isEmpty())
                report.rows.append({0, 0, QStringLiteral("Error"), l.trimmed()});
    }
    return report;
}

ToolReport readHtmlCheck(const PerlOutcome &outcome, int timeLimitMs)
{
    ToolReport report;
    report.tool = LanguageTool::HtmlCheck;
    if (const QString stop = interruption(LanguageTool::HtmlCheck, outcome, timeLimitMs); !stop.isEmpty()) {
        report.summary = stop;
        return report;
    }
    static const QRegularExpression place(QStringLiteral("^line (\\d+) column (\\d+) - (\\w+): (.*)$"));
    int errors = 0;
    int warnings = 0;
    for (const QString &l : lines(outcome.err)) {
        const auto m = place.match(l);
        if (!m.hasMatch())
            continue;
        ToolRow row{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3), m.captured(4).trimmed()};
        // Only Error and Warning are counted; rows of any other kind are listed but left out of
        // the totals.
        if (row.kind == QLatin1String("Error"))
            ++errors;
        else if (row.kind == QLatin1String("Warning"))
            ++warnings;
        report.rows.append(row);
    }
    // tidy: 0 clean, 1 warnings, 2 errors; anything else is a failure of its own.
    if (outcome.exitCode < 0 || outcome.exitCode > 2) {
        report.summary = QStringLiteral("tidy could not check the page (exit status %1).").arg(outcome.exitCode);
        return report;
    }
    // ok depends only on whether any row was read, not on which exit status from 0 to 2 came back.
    report.ok = report.rows.isEmpty();
    report.summary = report.ok ? QStringLiteral("No warnings or errors were found.")
                               : QStringLiteral("%1 error(s), %2 warning(s).").arg(errors).arg(warnings);
    return report;
}

// The process is a child of the runner and goes with it; every outcome it finishes with goes to
// done.
LanguageToolRunner::LanguageToolRunner(QObject *parent) : QObject(parent), m_process(new PerlProcess(this))
{
    connect(m_process, &PerlProcess::finished, this, &LanguageToolRunner::done);
}

LanguageToolRunner::~LanguageToolRunner() = default;

LanguageToolRunner::Start LanguageToolRunner::run(LanguageTool tool, const QString &text, int severity)
{
    // One run at a time: a call while busy returns Busy and changes nothing.
    if (isBusy())
        return Start::Busy;
    // The program is looked up on the search path before any folder is made.
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(languageToolInfo(tool).program));
    if (program.isEmpty())
        return Start::NoTool;
    // Each run gets a fresh temporary folder as the tool's working folder; one that cannot be made
    // is let go at once.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/scrivel3-aid-XXXXXX"));
    if (!m_folder->isValid()) {
        m_folder.reset();
        return Start::NoTemporaryFolder;
    }
    // Tool, text and severity are kept because done reads the outcome with them.
    m_tool = tool;
    m_input = text;
    m_severity = severity;
    PerlJob job;
    switch (tool) {
    case LanguageTool::Tidy:
        job = tidyJob(text, m_folder->path(), QDir::homePath());
        break;
    case LanguageTool::Critic:
        job = criticJob(text, m_folder->path(), severity);
        break;
    case LanguageTool::HtmlCheck:
        job = htmlCheckJob(text, m_folder->path());
        break;
    }
    m_process->setTimeLimit(m_timeLimitMs);
    // A tidied script is about as long as the script; room for that and the messages.
    m_process->setOutputCap(qMax<qint64>(PerlProcess::kOutputCap, 4 * qint64(job.input.size())));
    m_process->start(program, job);
    return Start::Started;
}

void LanguageToolRunner::done(const PerlOutcome &outcome)
{
    // The limit is read from the process, so the message gives the limit this run had.
    const int limit = m_process->timeLimit();
    // Resetting the pointer destroys the QTemporaryDir, which by default removes the folder and
    // what the tool left in it.
    m_folder.reset();
    ToolReport report;
    switch (m_tool) {
    case LanguageTool::Tidy:
        report = readTidy(outcome, m_input, limit);
        break;
    case LanguageTool::Critic:
        report = readCritic(outcome, m_severity, limit);
        break;
    case LanguageTool::HtmlCheck:
        report = readHtmlCheck(outcome, limit);
        break;
    }
    // The text is let go only after the report that needs it has been read.
    m_input.clear();
    emit finished(report);
}
