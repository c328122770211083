#pragma once

#include "editor/text/FileBytes.h"
#include "editor/text/LineBreaks.h"

#include <QByteArray>
#include <QString>

class QTextDocument;
class RichTextSurface;

// The largest script Open reads: the surface counts in int offsets, and its
// CR LF text may be twice as long as the file.
constexpr qint64 maxScriptBytes = 256 * 1024 * 1024;

// Replaces the whole text of the surface with the content of the script file
// at path, read as plain text, with its line breaks remembered for Save. A
// file that cannot be read (missing, not an ordinary file, too large) leaves
// the surface as it was; what happened is returned, with the file's bytes
// (shared, not copied) when it was read.
FileRead LoadScriptFile(RichTextSurface &surface, const QString &path);

// Script files are 8-bit text in the system code page. Bytes that are not
// valid there (Latin-1 text under a UTF-8 locale, say) each become one
// stand-in character, and are written back as the same byte, so opening and
// saving a file never changes what the user did not edit.
QString decodeScriptText(const QByteArray &bytes);
QByteArray encodeScriptText(const QString &text);

// Writes the document as a script file: its text with each line break as it
// was read, then the one line break every save adds, of the kind the file's
// line breaks mostly are. On failure returns false and sets error to the
// system's reason.
bool writeScriptFile(const QString &path, const QTextDocument &doc, QString *error);
// The same for a file's text whose line breaks are already those of the file.
bool writeScriptFile(const QString &path, const QString &fileText, LineBreak closing, QString *error);
