#pragma once

#include <QString>
#include <QTextBlock>

#include <optional>
#include <vector>

class QTextDocument;

// The kinds of line break a script file may hold. A plain-text document keeps
// one block per line; each block remembers the kind of the break that ends it,
// so a file comes back from Open and Save with every line end as it was.
enum class LineBreak : int { CrLf, Lf, Cr, LineSeparator, ParagraphSeparator };

// The characters of a line break in a file.
QString lineBreakText(LineBreak kind);

// The kind most line breaks of the text are; CR LF when there is a tie or no
// break at all. U+2028 and U+2029 never decide it.
LineBreak lineBreakConvention(const QString &text);

// Replaces the document's content with file text: one block per line, its
// line breaks remembered. The text's convention becomes the document's, the
// kind of every line break typed or inserted later, unless one is given.
void setFileText(QTextDocument &doc, const QString &text, std::optional<LineBreak> convention = std::nullopt);

// The same for file text already split: lines holds the text with every line
// break as one LF, kinds the kind of each of those breaks in order.
void setFileLines(QTextDocument &doc, const QString &lines, const std::vector<LineBreak> &kinds,
                  std::optional<LineBreak> convention = std::nullopt);

// The document's text with each line break as it was read; line breaks made
// since are of the document's convention.
QString fileText(const QTextDocument &doc);

// The convention of the last file text put into the document; CR LF before that.
LineBreak documentLineBreak(const QTextDocument &doc);

// Gives the document "to", which holds the same lines, the line breaks of "from".
void copyLineBreaks(const QTextDocument &from, QTextDocument &to);

// The name of a kind of line break ("crlf", "lf", "cr", "ls", "ps") and back.
QString lineBreakName(LineBreak kind);
std::optional<LineBreak> lineBreakNamed(const QString &name);

// Copies a document's file text (as fileText gives it) a slice at a time, so
// that a long text is never copied in one piece. The document must not change
// between the steps.
class FileTextCopy
{
public:
    explicit FileTextCopy(const QTextDocument &doc);
    // Copies at least about chars more characters (whole lines); true once
    // the whole text is copied.
    bool step(qsizetype chars);
    bool done() const { return !m_block.isValid(); }
    QString take() { return std::move(m_out); }

private:
    QTextBlock m_block;
    QString m_convention;
    QString m_out;
};
