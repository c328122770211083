#pragma once

#include <QByteArray>
#include <QString>

class RichTextSurface;

// Replaces the whole text of the surface with the content of the script file
// at path, read as plain text. A file that cannot be read leaves the surface
// as it was; nothing is reported.
void LoadScriptFile(RichTextSurface &surface, const QString &path);

// Script files are 8-bit text in the system code page. Bytes that are not
// valid there (Latin-1 text under a UTF-8 locale, say) each become one
// stand-in character, and are written back as the same byte, so opening and
// saving a file never changes what the user did not edit.
QString decodeScriptText(const QByteArray &bytes);
QByteArray encodeScriptText(const QString &text);
