#include "editor/text/ScriptFile.h"

#include "editor/text/RichTextBox.h"

#include <QStringConverter>

#include <vector>

namespace {

// A byte that is not valid text goes into the lone low surrogates
// U+DC80..U+DCFF, which no valid text can produce; so they mark it exactly.
constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (c < 0xDC80 || c > 0xDCFF)
        return false;
    return i == 0 || !text.at(i - 1).isHighSurrogate();
}

// The converter's name for the system code page is only "Locale"; what it
// does with one character tells whether it is UTF-8.
bool systemIsUtf8()
{
    static const bool utf8 = QStringEncoder(QStringConverter::System)(QStringView(u"\u00e9")) == QByteArray("\xc3\xa9");
    return utf8;
}

// Length of the valid UTF-8 sequence at i, or 0 when the byte there does not
// start one.
int validSequence(const QByteArray &b, qsizetype i)
{
    const auto at = [&b](qsizetype k) { return static_cast<unsigned char>(b.at(k)); };
    const unsigned char lead = at(i);
    int n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > b.size())
        return 0;
    if (at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (int k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return n;
}

QString decodeWithEscapes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    // QString::fromUtf8 would drop a U+FEFF at the start of each piece.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c < 0x80) {
            out += QChar(c);
            ++i;
            continue;
        }
        const int n = validSequence(bytes, i);
        if (n == 0) {
            out += QChar(char16_t(kEscapeBase + c));
            ++i;
            continue;
        }
        out += utf8(QByteArrayView(bytes.constData() + i, n));
        i += n;
    }
    return out;
}

// A UTF-8 file read in one pass into the lines a document takes (every line
// break one LF) and the kind of each break, with bytes that are not valid
// text kept as their stand-ins, exactly as decodeScriptText and setFileText
// would give them one after the other.
void decodeUtf8Lines(const QByteArray &bytes, QString &lines, std::vector<LineBreak> &kinds)
{
    // Never more UTF-16 units than bytes.
    lines.resize(bytes.size());
    char16_t *out = reinterpret_cast<char16_t *>(lines.data());
    char16_t *const start = out;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    kinds.reserve(size_t(size / 40));
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = b[i];
        if (c >= 0x80) {
            const int n = validSequence(bytes, i);
            if (n == 0) {
                *out++ = char16_t(kEscapeBase + c);
                ++i;
                continue;
            }
            char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
            for (int k = 1; k < n; ++k)
                cp = (cp << 6) | (b[i + k] & 0x3F);
            i += n;
            if (cp == 0x2028 || cp == 0x2029) {
                *out++ = u'\n';
                kinds.push_back(cp == 0x2028 ? LineBreak::LineSeparator : LineBreak::ParagraphSeparator);
            } else if (cp >= 0x10000) {
                *out++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *out++ = char16_t(cp);
            }
            continue;
        }
        if (c == '\n') {
            kinds.push_back(LineBreak::Lf);
            *out++ = u'\n';
        } else if (c == '\r') {
            if (i + 1 < size && b[i + 1] == '\n') {
                kinds.push_back(LineBreak::CrLf);
                ++i;
            } else {
                kinds.push_back(LineBreak::Cr);
            }
            *out++ = u'\n';
        } else {
            *out++ = char16_t(c);
        }
        ++i;
    }
    lines.truncate(out - start);
}

} // namespace

QString decodeScriptText(const QByteArray &bytes)
{
    // A leading byte-order mark is text of the file like any other: dropping
    // it would change the file on the next save.
    QStringDecoder decode(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom);
    QString text = decode(bytes);
    if (!decode.hasError() || !systemIsUtf8())
        return text;
    return decodeWithEscapes(bytes);
}

QByteArray encodeScriptText(const QString &text)
{
    QStringEncoder encode(QStringConverter::System);
    QByteArray out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscape(text, i))
            continue;
        out += encode(QStringView(text).mid(runStart, i - runStart));
        out += char(text.at(i).unicode() - kEscapeBase);
        runStart = i + 1;
    }
    out += encode(QStringView(text).mid(runStart));
    return out;
}

FileRead LoadScriptFile(RichTextSurface &surface, const QString &path)
{
    FileRead read = readFileBytes(path, maxScriptBytes);
    if (read.status != FileRead::Status::Read)
        return read;
    auto *box = dynamic_cast<RichTextBox *>(&surface);
    if (box && systemIsUtf8()) {
        // Decoding and line ends in one pass, straight into the one text
        // the surface takes.
        QString lines;
        std::vector<LineBreak> kinds;
        decodeUtf8Lines(read.bytes, lines, kinds);
        box->setFileLines(lines, kinds);
        return read;
    }
    const QString text = decodeScriptText(read.bytes);
    if (box)
        box->setFileText(text);
    else
        surface.setText(text);
    return read;
}

bool writeScriptFile(const QString &path, const QTextDocument &doc, QString *error)
{
    return writeScriptFile(path, fileText(doc), documentLineBreak(doc), error);
}

bool writeScriptFile(const QString &path, const QString &fileText, LineBreak closing, QString *error)
{
    return writeFileBytes(path, encodeScriptText(fileText + lineBreakText(closing)), error);
}
