/*
 * Runs a Perl script the way a web server runs a CGI program and reads back its answer. cgiJob
 * turns a request and a script into a PerlJob whose environment comes from cgiEnvironment and
 * requestUri. scriptCopyNamed and writeScriptNameModule let a copy that runs somewhere else report
 * the script's own name in messages and in $0. Once the process has ended, readCgiResponse splits
 * the output with readHeaders into headers and body, derives the status, and puts the script's
 * name back into the error text where the copy's path stood.
 */
#include "editor/tools/CgiRun.h"

#include "editor/text/ScriptFile.h"
#include "editor/tools/SyntaxCheck.h"

#include <QDir>
#include <QFile>

#include <cctype>

// Only the media type before any ";" counts, compared without case: "Text/HTML; charset=utf-8" is
// HTML, while "text/plain" and an empty type are not.
bool CgiResponse::isHtml() const
{
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0;
}

QProcessEnvironment cgiEnvironment(const CgiRequest &request, const ScriptSource &script, const QString &scriptFile)
{
    // The environment starts empty, so nothing of the editor's own reaches the script but PATH;
    // when the editor has no PATH, a fixed list of the usual Unix folders is used.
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
    // SCRIPT_FILENAME is whatever file the caller passes; cgiJob passes the script's own path when
    // it has one.
    env.insert(QStringLiteral("SCRIPT_FILENAME"), scriptFile);
    env.insert(QStringLiteral("REQUEST_URI"), requestUri(scriptName, request.queryString));
    env.insert(QStringLiteral("DOCUMENT_ROOT"), script.folder);
    // Only a POST has a body, so CONTENT_LENGTH (the body's byte count) and CONTENT_TYPE are set
    // for POST alone.
    if (request.post) {
        env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request.body.size()));
        env.insert(QStringLiteral("CONTENT_TYPE"), request.contentType);
    }
    return env;
}

QString requestUri(const QString &scriptName, const QString &queryString)
{
    // RFC 3986: unreserved and sub-delimiters stay, and so does a %XX already there.
    const auto encode = [](const QString &part, const QByteArray &keep) {
        // The text is encoded as UTF-8 first, so a non-ASCII character becomes one escape per
        // byte: "é" gives "%C3%A9".
        const QByteArray bytes = part.toUtf8();
        QByteArray out;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            // A "%" followed by two hex digits is kept as an escape already made; any other "%" is
            // written as "%25".
            const bool escaped = c == '%' && i + 2 < bytes.size() && isxdigit(uchar(bytes[i + 1])) && isxdigit(uchar(bytes[i + 2]));
            if (escaped || isalnum(uchar(c)) || keep.contains(c))
                out += c;
            else
                out += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
        }
        return QString::fromLatin1(out);
    };
    const QByteArray subDelims = "-._~!$&'()*+,;=:@/";
    QString uri = encode(scriptName, subDelims);
    if (!queryString.isEmpty())
        uri += QLatin1Char('?') + encode(queryString, subDelims + "?");
    return uri;
}

QByteArray scriptCopyNamed(const QByteArray &script, const QString &path)
{
    // The name is taken in the file system's encoding, as the bytes Perl sees for the path; a line
    // break in it would also end the directive.
    const QByteArray name = QFile::encodeName(path);
    // A #line name ends at its closing quote; such a name is left as it is.
    if (name.contains('"') || name.contains('\n') || name.contains('\r'))
        return script;
    if (!script.startsWith("#!"))
        return "#line 1 \"" + name + "\"\n" + script;
    const qsizetype end = script.indexOf('\n');
    if (end < 0)
        return script + "\n#line 2 \"" + name + "\"\n";
    return script.left(end + 1) + "#line 2 \"" + name + "\"\n" + script.mid(end + 1);
}

bool writeScriptNameModule(const QString &folder, const QString &path)
{
    QByteArray quoted = QFile::encodeName(path);
    // Backslashes are doubled before quotes are escaped; in the other order the backslash put
    // before each quote would itself be doubled. The result fits inside the Perl single-quoted
    // string below.
    quoted.replace('\\', "\\\\").replace('\'', "\\'");
    const QByteArray module = "package ScrivelScriptName;\n$0 = '" + quoted + "';\n1;\n";
    QFile f(QDir(folder).filePath(QStringLiteral("ScrivelScriptName.pm")));
    // False when the module cannot be opened or not all of its bytes are written.
    return f.open(QIODevice::WriteOnly) && f.write(module) == module.size();
}

QStringList scriptNameArguments(const QString &folder)
{
    // -I adds the folder to Perl's module path and -M loads the module before the script itself is
    // compiled.
    return {QStringLiteral("-I") + folder, QStringLiteral("-MScrivelScriptName")};
}

PerlJob cgiJob(const CgiRequest &request, const ScriptSource &script, const QString &file)
{
    PerlJob job;
    job.arguments = commandLineSwitches(script.bytes);
    job.arguments << file;
    job.workingFolder = script.folder;
    // The environment names the script by its own path when it has one, else by the file that
    // runs.
    job.environment = cgiEnvironment(request, script, script.path.isEmpty() ? file : script.path);
    // The body is handed over in every case, but only a POST marks the job as having input.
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
        // Each line ends at LF and a CR before it is dropped, so output with CR LF and with LF
        // both read the same.
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // The first empty line ends the header block; everything after it, unchanged, is the body.
        if (line.isEmpty()) {
            r.body = out.mid(pos);
            return true;
        }
        // A line starting with a space or tab continues the previous header, joined with one
        // space; before any header such a line is read as an ordinary one.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !r.headers.isEmpty()) {
            r.headers.last().second += QLatin1Char(' ') + decodeScriptText(line.trimmed());
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with one at its very start (an empty field name), makes the
        // block unsound; at most 120 bytes of it are quoted.
        if (colon <= 0) {
            r.headerError = QStringLiteral("malformed header from script '%1': Bad header: %2")
                                .arg(name, decodeScriptText(line.left(120)));
            return false;
        }
        r.headers.append({decodeScriptText(line.left(colon).trimmed()), decodeScriptText(line.mid(colon + 1).trimmed())});
    }
    // Output that runs out before an empty line, empty output included, has no complete header
    // block.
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
    // Messages that name the temporary copy are made to name the script instead: its path, or its
    // name when it has no path.
    err.replace(scriptCopy, script.path.isEmpty() ? script.name : script.path);
    r.standardError = err;

    // With unsound headers the page is the whole output as it came, any headers read so far are
    // thrown away, and the status is 500.
    if (!readHeaders(outcome.out, script.name, r)) {
        r.status = QStringLiteral("500 Internal Server Error");
        r.headers.clear();
        r.body = outcome.out;
        return r;
    }
    bool location = false;
    // Field names are matched without case, and when a field appears twice the last value wins;
    // contentType stays empty without a Content-type header.
    for (const auto &[field, value] : r.headers) {
        if (field.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0)
            r.status = value;
        else if (field.compare(QLatin1String("Content-type"), Qt::CaseInsensitive) == 0)
            r.contentType = value;
        else if (field.compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0)
            location = true;
    }
    // Without a Status header, a Location header means a redirect (302) and anything else 200.
    if (r.status.isEmpty())
        r.status = location ? QStringLiteral("302 Found") : QStringLiteral("200 OK");
    return r;
}
