#pragma once

#include <QByteArray>
#include <QString>

class QObject;
class RichTextSurface;

// Replaces the whole text of the surface with the content of the script file
// at path, read as plain text, and remembers the file's line breaks for the
// surface. A file that cannot be read leaves the surface as it was; nothing
// is reported, but the result tells whether the text was replaced.
bool LoadScriptFile(RichTextSurface &surface, const QString &path);

// How a file breaks its lines. A file with LF breaks and no CR LF is written
// back with LF (a script whose first line ends in CR does not run on a Unix
// server); any other is written with CR LF.
enum class ScriptLineBreaks { CrLf, Lf };
ScriptLineBreaks lineBreaksOf(const QByteArray &bytes);
// The line breaks of the last file loaded into a text control; CR LF when
// none was loaded.
void setScriptLineBreaks(QObject &control, ScriptLineBreaks breaks);
ScriptLineBreaks scriptLineBreaks(const QObject &control);

// Script files are 8-bit text in the system code page. Bytes that are not
// valid there (Latin-1 text under a UTF-8 locale, say) each become one
// stand-in character, and are written back as the same byte, so opening and
// saving a file never changes what the user did not edit.
QString decodeScriptText(const QByteArray &bytes);
QByteArray encodeScriptText(const QString &text);

// Writes the text as a script file: the text, then one CR LF. With LF breaks
// the text's CR LF line breaks are written as LF; the closing CR LF stays.
// The old file is replaced only once the new content is completely on disk.
// On failure returns false and sets error to the reason.
bool writeScriptFile(const QString &path, const QString &text, QString *error,
                     ScriptLineBreaks breaks = ScriptLineBreaks::CrLf);
