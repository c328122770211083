#pragma once

#include "editor/tools/CgiRun.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QTextDocument>

#include <memory>

class QThread;

// A page of the script's answer, its pictures read only from local files of
// the script's folder, never from a pipe or device, and never of more than a
// sane size; remote names load nothing.
class PageDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit PageDocument(const QString &folder, QObject *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_folder;
};

// The image a page may show from the local file named, or a null image.
QImage localPagePicture(const QString &folder, const QUrl &name);

// The answer of a CGI run made ready to show: every document already built,
// so that the window only swaps them in.
struct ResponseLayout
{
    enum class Body { Page, Text, Picture };
    Body body = Body::Text;
    std::unique_ptr<QTextDocument> page;  // Body::Page
    std::unique_ptr<QTextDocument> text;  // Body::Text, a plain-text document
    QImage picture;                       // Body::Picture
    QString pictureKind;                  // "PNG", "JPEG", "GIF"
    // One line: why the body is shown the way it is; empty when it needs none.
    QString note;
    std::unique_ptr<QTextDocument> headers;
    std::unique_ptr<QTextDocument> standardError;
};

// Builds what the window shows for the response, on any thread; the documents
// are handed to the thread target (the window's) before they are returned.
// Bodies, headers and standard error longer than shownLimit characters are cut.
ResponseLayout layOutResponse(const CgiResponse &response, const QFont &pageFont, const QFont &textFont, QThread *target,
                              qsizetype shownLimit);

// The body of a text answer as characters: the charset the answer names;
// for a page, the one its <meta> names; otherwise UTF-8 when the bytes are
// valid UTF-8, else Windows-1252.
QString decodeBody(const QByteArray &body, const QString &contentType, bool html);
