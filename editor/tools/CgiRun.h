#pragma once

#include "editor/tools/PerlProcess.h"
#include "editor/tools/ScriptSource.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What the user asks the script, as a browser would.
struct CgiRequest
{
    bool post = false; // GET otherwise
    QString queryString;
    QByteArray body;   // POST only
    QString contentType = QStringLiteral("application/x-www-form-urlencoded");
};

// The script's answer, read the way a web server reads it.
struct CgiResponse
{
    QString scriptName;
    QString folder;    // where it ran; the page's pictures are looked up there
    QString status;    // "200 OK", the script's Status:, or "500 Internal Server Error"
    QList<QPair<QString, QString>> headers;
    QString contentType;
    QByteArray body;
    // The web server's complaint about the header block; empty when it is sound.
    QString headerError;
    QString standardError; // the script's copy named by the script's own name
    QString exitText;      // how the process ended
    PerlOutcome::End end = PerlOutcome::End::Exited;
    int exitCode = -1;
    qint64 elapsedMs = 0;
    bool sandboxed = false; // the script ran inside the sandbox

    bool isHtml() const;
};

// The environment a web server gives a CGI program (RFC 3875), and nothing
// of the editor's own but the search path.
QProcessEnvironment cgiEnvironment(const CgiRequest &request, const ScriptSource &script, const QString &scriptFile);

// The request's address as a browser sends it: the script's name and the
// query, with what may not stand in an address percent-encoded.
QString requestUri(const QString &scriptName, const QString &queryString);

// perl [-T] <file>, in the script's folder, the request body on standard
// input (nothing for GET).
PerlJob cgiJob(const CgiRequest &request, const ScriptSource &script, const QString &file);

// The script's text with a #line that gives it the name path, for a copy
// that runs somewhere else.
QByteArray scriptCopyNamed(const QByteArray &script, const QString &path);
// A module, written into folder, that sets $0 to path before the script is
// compiled (FindBin reads $0); scriptNameArguments() loads it.
bool writeScriptNameModule(const QString &folder, const QString &path);
QStringList scriptNameArguments(const QString &folder);

CgiResponse readCgiResponse(const PerlOutcome &outcome, const ScriptSource &script, const QString &scriptCopy,
                            int timeLimitMs);
