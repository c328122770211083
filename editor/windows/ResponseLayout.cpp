/*
 * Turns a CGI response into documents that are fully built before they are shown. Headers and
 * standard error become plain text, and the body becomes a picture, a rich-text page or plain
 * text. shownText cuts long texts, splits very long lines and writes a note saying so. Pages come
 * through readSafePage into a PageDocument, which loads pictures only from local files with a
 * bounded read. At the end every document that was built moves to the target thread, so the work
 * can run on a worker thread.
 */
#include "editor/windows/ResponseLayout.h"

#include "editor/text/FileBytes.h"
#include "editor/tools/HtmlPage.h"

#include <QDir>
#include <QPlainTextDocumentLayout>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

namespace {

// A picture larger than this is not a page's picture.
constexpr qint64 kImageLimit = 32 * 1024 * 1024;
// Larger pictures are shown scaled down to this many pixels on their long side.
constexpr int kPictureSide = 4096;
// Lines longer than this are shown in pieces: one line of megabytes would
// keep the window busy laying it out.
constexpr qsizetype kShownLine = 1000;

// note stays empty when the text is shown unchanged.
struct Shown
{
    QString text;
    QString note;
};

// The text as a plain-text view can show it at once.
Shown shownText(QString text, qsizetype limit)
{
    Shown s;
    QStringList notes;
    // Example: 5000 characters with a limit of 4000 keep 4000 and note "1000 more characters are
    // not shown".
    if (text.size() > limit) {
        notes << QStringLiteral("%1 more characters are not shown").arg(text.size() - limit);
        text.truncate(limit);
    }
    qsizetype lineStart = 0;
    bool broken = false;
    QString out;
    // The loop runs one step past the end, so the last line, which has no '\n', is split as well.
    // Example: a 2500-character line becomes 1000, '\n', 1000, '\n', 500.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != QLatin1Char('\n'))
            continue;
        QStringView line = QStringView(text).mid(lineStart, i - lineStart);
        while (line.size() > kShownLine) {
            out += line.left(kShownLine);
            out += QLatin1Char('\n');
            line = line.mid(kShownLine);
            broken = true;
        }
        out += line;
        if (i < text.size())
            out += QLatin1Char('\n');
        lineStart = i + 1;
    }
    if (broken)
        notes << QStringLiteral("lines longer than %1 characters are shown in pieces").arg(kShownLine);
    // With no split line, out equals text, so the unchanged string is used.
    s.text = broken ? out : text;
    if (!notes.isEmpty()) {
        QString note = notes.join(QStringLiteral("; "));
        // Capitalises the joined note, e.g. "lines longer..." becomes "Lines longer...", and ends
        // it with a full stop; a note starting with a digit is unchanged.
        note[0] = note[0].toUpper();
        s.note = note + QLatin1Char('.');
    }
    return s;
}

std::unique_ptr<QTextDocument> plainDocument(const QString &text, const QFont &font)
{
    auto doc = std::make_unique<QTextDocument>();
    // QPlainTextEdit can show the document only with this plain-text layout.
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc.get()));
    doc->setDefaultFont(font);
    doc->setPlainText(text);
    return doc;
}

QString mediaType(const QString &contentType)
{
    // Example: "Text/HTML; charset=UTF-8" gives "text/html".
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

QString pictureKind(const QString &type)
{
    if (type == QLatin1String("image/png"))
        return QStringLiteral("PNG");
    if (type == QLatin1String("image/jpeg") || type == QLatin1String("image/jpg"))
        return QStringLiteral("JPEG");
    if (type == QLatin1String("image/gif"))
        return QStringLiteral("GIF");
    // An empty kind means the body is not treated as a picture.
    return {};
}

void handTo(QTextDocument *doc, QThread *target)
{
    // Documents that were not built are null and are skipped.
    if (doc && target)
        doc->moveToThread(target);
}

} // namespace

PageDocument::PageDocument(const QString &folder, QObject *parent) : QTextDocument(parent), m_folder(folder) {}

QVariant PageDocument::loadResource(int type, const QUrl &name)
{
    // Any other resource kind, such as a style sheet, loads nothing.
    if (type != QTextDocument::ImageResource)
        return {};
    const QImage image = localPagePicture(m_folder, name);
    if (image.isNull())
        return {};
    // Cached in the document, so later layouts reuse the image instead of reading the file again.
    addResource(type, name, image);
    return image;
}

QImage localPagePicture(const QString &folder, const QUrl &name)
{
    // The trailing '/' keeps the last folder in the base. Without it, "a.png" resolved against
    // /srv/cgi would give /srv/a.png.
    const QUrl base = QUrl::fromLocalFile((folder.isEmpty() ? QDir::currentPath() : folder) + QLatin1Char('/'));
    const QUrl url = name.isRelative() ? base.resolved(name) : name;
    // Names that resolve to remote URLs load nothing.
    if (!url.isLocalFile())
        return {};
    // Only an ordinary file of sane size: a pipe or device named by the page is never read.
    const FileRead read = readFileBytes(url.toLocalFile(), kImageLimit);
    if (read.status != FileRead::Status::Read)
        return {};
    QImage image;
    if (!image.loadFromData(read.bytes))
        return {};
    return image;
}

QString decodeBody(const QByteArray &body, const QString &contentType, bool html)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // A charset in the header wins. Example: text/html; charset="ISO-8859-1" captures ISO-8859-1.
    // An unknown name gives an invalid decoder, and the code falls through.
    const auto match = charset.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // Only pages that mention "charset" in their first 4096 bytes are handed to the HTML detector.
    if (html && body.left(4096).contains("charset")) {
        QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // A stateless decoder over the whole body: hasError then tells whether the bytes were valid
    // UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    QStringDecoder windows("windows-1252");
    if (windows.isValid())
        return windows.decode(body);
    // Latin-1 is the last resort, used when no Windows-1252 decoder can be made.
    return QString::fromLatin1(body);
}

ResponseLayout layOutResponse(const CgiResponse &r, const QFont &pageFont, const QFont &textFont, QThread *target,
                              qsizetype shownLimit)
{
    ResponseLayout out;
    QString headers;
    // One "Field: value" line per header, in the response's order.
    for (const auto &[field, value] : r.headers)
        headers += field + QStringLiteral(": ") + value + QLatin1Char('\n');
    const Shown shownHeaders = shownText(headers, shownLimit);
    out.headers = plainDocument(shownHeaders.text, textFont);
    const Shown shownErrors = shownText(r.standardError, shownLimit);
    // The cut note for standard error is added inside its document, on its own line.
    out.standardError = plainDocument(shownErrors.text + (shownErrors.note.isEmpty() ? QString() : QLatin1Char('\n') + shownErrors.note), textFont);

    // A picture or a page is tried only when the headers were read without error.
    const bool sound = r.headerError.isEmpty();
    const QString kind = pictureKind(mediaType(r.contentType));
    QString why;
    if (sound && !kind.isEmpty()) {
        QImage picture;
        if (picture.loadFromData(r.body)) {
            // Example: 8000×2000 is scaled to 4096×1024, keeping the aspect ratio.
            if (picture.width() > kPictureSide || picture.height() > kPictureSide)
                picture = picture.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            out.body = ResponseLayout::Body::Picture;
            out.picture = picture;
            out.pictureKind = kind;
            // The early return hands over only the two text documents; page and text were never
            // built.
            handTo(out.headers.get(), target);
            handTo(out.standardError.get(), target);
            return out;
        }
        why = QStringLiteral("The body is not a picture the editor can read, so it is shown as text.");
    }
    const bool html = sound && r.isHtml();
    QString text = decodeBody(r.body, r.contentType, html);
    if (html) {
        const SafePage page = readSafePage(text);
        // A page over the limits falls back to text, and page.whyText becomes the reason shown.
        if (page.withinLimits) {
            auto doc = std::make_unique<PageDocument>(r.folder);
            doc->setDefaultFont(pageFont);
            doc->setHtml(page.html);
            // Pictures are read here, not on the window's thread.
            for (const QString &name : page.localImages)
                (void)doc->resource(QTextDocument::ImageResource, QUrl(name));
            // The view lays the page out at its own width. Made without a
            // page size, the layout is not worked out here at some other
            // width (a table whole, in several passes) only to be thrown away.
            doc->setPageSize(QSizeF(0, 0));
            (void)doc->documentLayout();
            out.page = std::move(doc);
            out.body = ResponseLayout::Body::Page;
        } else {
            why = page.whyText;
        }
    }
    // Also reached when the picture failed to decode or the page was refused.
    if (out.body == ResponseLayout::Body::Text) {
        const Shown shown = shownText(text, shownLimit);
        out.text = plainDocument(shown.text, textFont);
        // The reason comes first and the cut note follows, separated by a space; either one may be
        // missing.
        out.note = why.isEmpty() ? shown.note : (shown.note.isEmpty() ? why : why + QLatin1Char(' ') + shown.note);
    }
    handTo(out.page.get(), target);
    handTo(out.text.get(), target);
    handTo(out.headers.get(), target);
    handTo(out.standardError.get(), target);
    return out;
}
