/*
 * Turns perl -c of the editor's text into a list of located messages. syntaxCheckJob feeds the
 * text on standard input, along with the #! line's taint switch and a -M module.
 * writeWarningMarker must first write that module into the marker folder; it marks each warning so
 * that readSyntaxCheck can tell warnings from errors on standard error. readSyntaxCheck then joins
 * continuation lines into messages, locates each one and puts the script's name where Perl says
 * "-".
 */
#include "editor/tools/SyntaxCheck.h"

#include "editor/text/ScriptFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const char kMarkerModule[] = "ScrivelWarnings";
// A warning arrives as one line: \x01, then its text with inner line breaks as \x02.
constexpr QChar kWarningMark(0x01);
constexpr QChar kInnerBreak(0x02);

// Switches that take the rest of their cluster (or the next word) as argument.
bool takesArgument(char c)
{
    // A cluster stops at such a switch, so a T inside its argument, as in -MTest, is not taken for
    // taint.
    return QByteArrayView("0lIiMmxCdDeEF").contains(c);
}

bool isSummary(const QString &line)
{
    return line == QLatin1String("- syntax OK") || line == QLatin1String("- had compilation errors.");
}

// Perl reads the script as "-"; the user knows it by its name.
QString named(QString text, const QString &name)
{
    static const QRegularExpression at(QStringLiteral(" at - line (\\d+)"));
    text.replace(at, QStringLiteral(" at ") + name + QStringLiteral(" line \\1"));
    if (text.startsWith(QLatin1String("- ")))
        text = name + text.mid(1);
    return text;
}

// A `near "..."` quote that a line break in the script cut open.
bool openQuote(const QString &text)
{
    const int near = text.indexOf(QLatin1String(", near \""));
    // 8 skips ", near " together with its opening quote; an even count of quotes after it, zero
    // included, means the closing quote has not come yet, so near "foo gives 0 and counts as open.
    return near >= 0 && text.mid(near + 8).count(QLatin1Char('"')) % 2 == 0;
}

void locate(SyntaxMessage &m, const QString &raw, const QString &name)
{
    static const QRegularExpression inScript(QStringLiteral(" at - line (\\d+)"));
    static const QRegularExpression elsewhere(QStringLiteral(" at (\\S.*?) line (\\d+)(?=[.,]|$)"));
    if (const auto match = inScript.match(raw); match.hasMatch()) {
        m.file = name;
        m.line = match.captured(1).toInt();
        m.inScript = true;
    } else if (const auto other = elsewhere.match(raw); other.hasMatch()) {
        m.file = other.captured(1);
        m.line = other.captured(2).toInt();
    }
}

} // namespace

QStringList commandLineSwitches(const QByteArray &script)
{
    QByteArray first = script.left(script.indexOf('\n'));
    if (first.endsWith('\r'))
        first.chop(1);
    if (!first.startsWith("#!"))
        return {};
    const qsizetype perl = first.indexOf("perl");
    if (perl < 0)
        return {};
    bool taint = false;
    bool taintWarn = false;
    // Reading starts after the perl word and stops at the first word that is not a switch, or at
    // "--"; "#!/usr/bin/perl -wT" gives -T.
    const QList<QByteArray> words = first.mid(perl).simplified().split(' ');
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QByteArray &word = words[i];
        if (!word.startsWith('-') || word == "--")
            break;
        for (qsizetype k = 1; k < word.size(); ++k) {
            const char c = word[k];
            if (c == 'T')
                taint = true;
            else if (c == 't')
                taintWarn = true;
            else if (takesArgument(c))
                break;
        }
    }
    // -T wins when both appear.
    if (taint)
        return {QStringLiteral("-T")};
    if (taintWarn)
        return {QStringLiteral("-t")};
    return {};
}

bool writeWarningMarker(const QString &folder)
{
    QFile f(QDir(folder).filePath(QLatin1String(kMarkerModule) + QStringLiteral(".pm")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Only line breaks followed by more text are folded to \x02, so each warning stays one line
    // that ends in a newline, and one is added when it lacks it.
    const QByteArray module = "package ScrivelWarnings;\n"
                              "$SIG{__WARN__} = sub {\n"
                              "    my $m = shift;\n"
                              "    $m =~ s/\\n(?=.)/\\x02/gs;\n"
                              "    $m .= \"\\n\" unless $m =~ /\\n\\z/;\n"
                              "    print STDERR \"\\x01\", $m;\n"
                              "};\n"
                              "1;\n";
    return f.write(module) == module.size();
}

PerlJob syntaxCheckJob(const ScriptSource &script, const QString &markerFolder)
{
    PerlJob job;
    job.arguments = commandLineSwitches(script.bytes);
    job.arguments << QStringLiteral("-I") + markerFolder << QStringLiteral("-M") + QLatin1String(kMarkerModule)
                  << QStringLiteral("-c") << QStringLiteral("-");
    job.workingFolder = script.folder;
    job.environment = QProcessEnvironment::systemEnvironment();
    job.hasInput = true;
    job.input = script.bytes;
    return job;
}

QString interruptionText(const PerlOutcome &outcome, int timeLimitMs)
{
    switch (outcome.end) {
    case PerlOutcome::End::TimedOut:
        // Example: 30000 ms reads as 30 seconds, and 2500 as 2.5.
        return QStringLiteral("Stopped: still running after the time limit of %1 seconds.").arg(timeLimitMs / 1000.0);
    case PerlOutcome::End::OutputCapped:
        return QStringLiteral("Stopped: the output passed the limit of %1 MiB.").arg(PerlProcess::kOutputCap / (1024 * 1024));
    case PerlOutcome::End::Signalled:
        return QStringLiteral("Perl was ended by signal %1.").arg(outcome.exitCode);
    case PerlOutcome::End::FailedToStart:
        return QStringLiteral("Perl could not be started: %1").arg(outcome.failure);
    case PerlOutcome::End::Exited:
        break;
    }
    return QStringLiteral("Perl ended with exit status %1.").arg(outcome.exitCode);
}

SyntaxReport readSyntaxCheck(const PerlOutcome &outcome, const ScriptSource &script, int timeLimitMs)
{
    SyntaxReport report;
    // A clean exit is known before the lines are read, and it decides below that every message
    // counts as a warning in that case.
    report.ok = outcome.end == PerlOutcome::End::Exited && outcome.exitCode == 0;

    QList<QString> raws; // each message's text as Perl wrote it
    bool lastOpen = false;
    QString perlSummary;
    const QStringList lines = decodeScriptText(outcome.err).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        const bool warning = line.startsWith(kWarningMark);
        if (warning)
            line = line.mid(1).replace(kInnerBreak, QLatin1Char('\n'));
        // A line joins the previous message when a near quote is still open or when the line
        // starts with a tab or a space.
        const bool continues = !raws.isEmpty()
            && (lastOpen || line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1Char(' ')));
        // The summary is kept apart from the messages; a marked warning is never taken for it.
        if (!warning && isSummary(line)) {
            perlSummary = line;
            lastOpen = false;
            continue;
        }
        if (continues) {
            // Indented lines are trimmed before joining; a line inside an open quote is kept as it
            // is, since its spaces are the script's own.
            raws.last() += QLatin1Char('\n') + (lastOpen ? line : line.trimmed());
            lastOpen = lastOpen && openQuote(raws.last());
            continue;
        }
        raws << line;
        SyntaxMessage m;
        m.warning = warning || report.ok;
        report.messages << m;
        lastOpen = openQuote(line);
    }
    for (qsizetype i = 0; i < raws.size(); ++i) {
        locate(report.messages[i], raws[i], script.name);
        report.messages[i].text = named(raws[i], script.name);
    }

    // Without a normal exit, or with no summary line, the reason the run ended takes the place of
    // Perl's summary, e.g. the time limit.
    if (outcome.end == PerlOutcome::End::Exited && !perlSummary.isEmpty())
        report.summary = named(perlSummary, script.name);
    else
        report.summary = interruptionText(outcome, timeLimitMs);
    return report;
}
