#pragma once

#include "editor/tools/PerlProcess.h"
#include "editor/tools/ScriptSource.h"

#include <QList>
#include <QString>
#include <QStringList>

// One message of `perl -c`, the script named by its own name.
struct SyntaxMessage
{
    bool warning = false;
    QString file;      // the file the message names: the script's name or another file
    int line = 0;      // 0 when the message names no line
    bool inScript = false; // the line is one of the script's own
    QString text;
};

struct SyntaxReport
{
    bool ok = false;  // Perl said "syntax OK"
    QString summary;  // Perl's last word ("hello.cgi syntax OK"), or why there is none
    QList<SyntaxMessage> messages;
    bool sandboxed = false; // Perl ran inside the sandbox
};

// Switches of the script's #! line that Perl wants on its command line as
// well (-T, -t); it honours the others from the #! line itself.
QStringList commandLineSwitches(const QByteArray &script);

// The module that marks every warning on its way to standard error, so that
// warnings and errors can be told apart; written into folder.
bool writeWarningMarker(const QString &folder);

// perl -c of the script, given on standard input so that it reads as the
// file it is (FindBin, #! switches), in the script's folder.
PerlJob syntaxCheckJob(const ScriptSource &script, const QString &markerFolder);

SyntaxReport readSyntaxCheck(const PerlOutcome &outcome, const ScriptSource &script, int timeLimitMs);

// What an interrupted run reports instead of Perl's own last word.
QString interruptionText(const PerlOutcome &outcome, int timeLimitMs);
