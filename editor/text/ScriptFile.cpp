#include "editor/text/ScriptFile.h"

#include "editor/text/RichTextSurface.h"

#include <QFile>
#include <QObject>
#include <QSaveFile>
#include <QStringConverter>
#include <QVariant>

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

bool LoadScriptFile(RichTextSurface &surface, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    surface.setText(decodeScriptText(bytes));
    if (auto *control = dynamic_cast<QObject *>(&surface))
        setScriptLineBreaks(*control, lineBreaksOf(bytes));
    return true;
}

ScriptLineBreaks lineBreaksOf(const QByteArray &bytes)
{
    const bool lfOnly = bytes.contains('\n') && !bytes.contains("\r\n");
    return lfOnly ? ScriptLineBreaks::Lf : ScriptLineBreaks::CrLf;
}

void setScriptLineBreaks(QObject &control, ScriptLineBreaks breaks)
{
    control.setProperty("scrivelLfBreaks", breaks == ScriptLineBreaks::Lf);
}

ScriptLineBreaks scriptLineBreaks(const QObject &control)
{
    return control.property("scrivelLfBreaks").toBool() ? ScriptLineBreaks::Lf : ScriptLineBreaks::CrLf;
}

bool writeScriptFile(const QString &path, const QString &text, QString *error, ScriptLineBreaks breaks)
{
    // QSaveFile writes beside the target and renames over it on commit, with
    // the old file's permissions: a failed write leaves the old content whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QString body = text;
    if (breaks == ScriptLineBreaks::Lf)
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = encodeScriptText(body) + QByteArrayLiteral("\r\n");
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
