#pragma once

#include <QByteArray>
#include <QTextDocument>

// Reads a rich-text (RTF) file's bytes into a document. Returns false when the
// data is not rich text at all.
bool readRtf(const QByteArray &data, QTextDocument &doc);
