/*
 * Turns RTF bytes into plain text by scanning them once while tracking brace depth. Control words
 * become line breaks or tabs, or they start a skipped group. Groups opened with "{\*" and the
 * font, colour, style, info and picture groups are dropped whole: skipDepth holds the depth of the
 * group being skipped, or -1 when none is. Literal characters outside skipped groups are kept.
 */
#include "RtfReader.h"

#include <QTextCursor>

// Minimal reader: keeps the text outside control words and groups that are
// destinations. Enough to show a simple document until formatting is read.
bool readRtf(const QByteArray &data, QTextDocument &doc)
{
    if (!data.startsWith("{\\rtf"))
        return false;
    QString out;
    int depth = 0;
    int skipDepth = -1;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char ch = data.at(i);
        if (ch == '{') {
            ++depth;
            // A group that opens with "\*" is skipped unless an outer group is already being
            // skipped.
            if (i + 1 < data.size() && data.at(i + 1) == '\\' && i + 2 < data.size() && data.at(i + 2) == '*' && skipDepth < 0)
                skipDepth = depth;
        } else if (ch == '}') {
            // Closing the skipped group's own brace resumes output.
            if (depth == skipDepth)
                skipDepth = -1;
            --depth;
        } else if (ch == '\\') {
            qsizetype j = i + 1;
            QByteArray word;
            while (j < data.size() && std::isalpha(static_cast<unsigned char>(data.at(j))))
                word += data.at(j++);
            // A numeric parameter, negative ones included, is consumed and ignored.
            while (j < data.size() && (std::isdigit(static_cast<unsigned char>(data.at(j))) || data.at(j) == '-'))
                ++j;
            // A control symbol is one non-letter after the backslash. Only escaped braces and
            // backslashes yield text.
            if (word.isEmpty() && j < data.size()) {
                if (skipDepth < 0 && (data.at(j) == '\\' || data.at(j) == '{' || data.at(j) == '}'))
                    out += QLatin1Char(data.at(j));
                ++j;
            } else if (j < data.size() && data.at(j) == ' ') {
                ++j;
            }
            if (skipDepth < 0) {
                if (word == "par" || word == "line")
                    out += QLatin1Char('\n');
                else if (word == "tab")
                    out += QLatin1Char('\t');
                else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict")
                    skipDepth = depth;
            }
            // The loop's ++i then lands on the first byte after the control word.
            i = j - 1;
        } else if (skipDepth < 0 && ch != '\r' && ch != '\n') {
            out += QLatin1Char(ch);
        }
    }
    QTextCursor c(&doc);
    c.insertText(out);
    return true;
}
