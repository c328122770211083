#include "editor/tools/CgiRun.h"

#include "editor/text/ScriptFile.h"
#include "editor/tools/SyntaxCheck.h"

bool CgiResponse::isHtml() const
{
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0;
}

QProcessEnvironment cgiEnvironment(const CgiRequest &request, const ScriptSource &script, const QString &scriptFile)
{
    QProcessEnvironment env;
    const QString path = qEnvironmentVariable("PATH");
    env.insert(QStringLiteral("PATH"), path.isEmpty() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin") : path);
    const QString scriptName = QStringLiteral("/cgi-bin/") + script.name;
    env.insert(QStringLiteral("GATEWAY_INTERFACE"), QStringLiteral("CGI/1.1"));
    env.insert(QStringLiteral("SERVER_SOFTWARE"), QStringLiteral("Scrivel/3.5"));
    env.insert(QStringLiteral("SERVER_NAME"), QStringLiteral("localhost"));
    env.insert(QStringLiteral("SERVER_PORT"), QStringLiteral("80"));
    env.insert(QStringLiteral("SERVER_PROTOCOL"), QStringLiteral("HTTP/1.1"));
    env.insert(QStringLiteral("SERVER_ADDR"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("HTTP_HOST"), QStringLiteral("localhost"));
    env.insert(QStringLiteral("REQUEST_METHOD"), request.post ? QStringLiteral("POST") : QStringLiteral("GET"));
    env.insert(QStringLiteral("QUERY_STRING"), request.queryString);
    env.insert(QStringLiteral("SCRIPT_NAME"), scriptName);
    env.insert(QStringLiteral("SCRIPT_FILENAME"), scriptFile);
    env.insert(QStringLiteral("REQUEST_URI"),
               request.queryString.isEmpty() ? scriptName : scriptName + QLatin1Char('?') + request.queryString);
    env.insert(QStringLiteral("DOCUMENT_ROOT"), script.folder);
    if (request.post) {
        env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request.body.size()));
        env.insert(QStringLiteral("CONTENT_TYPE"), request.contentType);
    }
    return env;
}

PerlJob cgiJob(const CgiRequest &request, const ScriptSource &script, const QString &scriptCopy)
{
    PerlJob job;
    job.arguments = commandLineSwitches(script.bytes);
    job.arguments << scriptCopy;
    job.workingFolder = script.folder;
    job.environment = cgiEnvironment(request, script, script.path.isEmpty() ? scriptCopy : script.path);
    job.hasInput = request.post;
    job.input = request.body;
    return job;
}

namespace {

// Splits the header block off the output. Returns false when the block is
// not sound, with the web server's complaint in error.
bool readHeaders(const QByteArray &out, const QString &name, CgiResponse &r)
{
    qsizetype pos = 0;
    while (pos < out.size()) {
        qsizetype end = out.indexOf('\n', pos);
        if (end < 0)
            end = out.size();
        QByteArray line = out.mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            r.body = out.mid(pos);
            return true;
        }
        if ((line.startsWith(' ') || line.startsWith('\t')) && !r.headers.isEmpty()) {
            r.headers.last().second += QLatin1Char(' ') + decodeScriptText(line.trimmed());
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            r.headerError = QStringLiteral("malformed header from script '%1': Bad header: %2")
                                .arg(name, decodeScriptText(line.left(120)));
            return false;
        }
        r.headers.append({decodeScriptText(line.left(colon).trimmed()), decodeScriptText(line.mid(colon + 1).trimmed())});
    }
    r.headerError = QStringLiteral("End of script output before headers: %1").arg(name);
    return false;
}

} // namespace

CgiResponse readCgiResponse(const PerlOutcome &outcome, const ScriptSource &script, const QString &scriptCopy,
                            int timeLimitMs)
{
    CgiResponse r;
    r.scriptName = script.name;
    r.folder = script.folder;
    r.end = outcome.end;
    r.exitCode = outcome.exitCode;
    r.elapsedMs = outcome.elapsedMs;
    r.exitText = interruptionText(outcome, timeLimitMs);

    QString err = decodeScriptText(outcome.err);
    err.replace(scriptCopy, script.path.isEmpty() ? script.name : script.path);
    r.standardError = err;

    if (!readHeaders(outcome.out, script.name, r)) {
        r.status = QStringLiteral("500 Internal Server Error");
        r.headers.clear();
        r.body = outcome.out;
        return r;
    }
    bool location = false;
    for (const auto &[field, value] : r.headers) {
        if (field.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0)
            r.status = value;
        else if (field.compare(QLatin1String("Content-type"), Qt::CaseInsensitive) == 0)
            r.contentType = value;
        else if (field.compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0)
            location = true;
    }
    if (r.status.isEmpty())
        r.status = location ? QStringLiteral("302 Found") : QStringLiteral("200 OK");
    return r;
}
