#include "editor/windows/CgiOutputWindow.h"

#include "editor/text/FileBytes.h"
#include "editor/text/ScriptFile.h"
#include "editor/ui/SingleWindow.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// A picture larger than this is not a page's picture.
constexpr qint64 kImageLimit = 32 * 1024 * 1024;

QPlainTextEdit *readOnlyText(QWidget *parent, const char *name, const QString &accessible)
{
    auto *t = new QPlainTextEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setAccessibleName(accessible);
    t->setReadOnly(true);
    t->setLineWrapMode(QPlainTextEdit::NoWrap);
    t->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return t;
}

// A titled part of the splitter.
QWidget *part(QWidget *parent, const QString &title, QWidget *content)
{
    auto *w = new QWidget(parent);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, w);
    label->setBuddy(content);
    column->addWidget(label);
    column->addWidget(content, 1);
    return w;
}

QString decodedBody(const QByteArray &body, const QString &contentType, bool html)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = charset.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    if (html) {
        QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return decodeScriptText(body);
}

} // namespace

LocalPageBrowser::LocalPageBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant LocalPageBrowser::loadResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource)
        return {};
    const QUrl base = QUrl::fromLocalFile(m_folder.isEmpty() ? QDir::currentPath() + QLatin1Char('/') : m_folder + QLatin1Char('/'));
    const QUrl url = name.isRelative() ? base.resolved(name) : name;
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

CgiRequestDialog::CgiRequestDialog(QWidget *parent, const CgiRequest &request) : QDialog(parent)
{
    setObjectName(QStringLiteral("CgiRequestDialog"));
    setWindowTitle(QStringLiteral("Run as CGI"));

    auto *form = new QFormLayout(this);
    cboMethod = new QComboBox(this);
    cboMethod->setObjectName(QStringLiteral("cboMethod"));
    cboMethod->setAccessibleName(QStringLiteral("Request method"));
    cboMethod->addItems({QStringLiteral("GET"), QStringLiteral("POST")});
    cboMethod->setCurrentIndex(request.post ? 1 : 0);
    form->addRow(QStringLiteral("&Method:"), cboMethod);

    txtQuery = new QLineEdit(request.queryString, this);
    txtQuery->setObjectName(QStringLiteral("txtQuery"));
    txtQuery->setAccessibleName(QStringLiteral("Query string"));
    txtQuery->setPlaceholderText(QStringLiteral("name=value&other=value"));
    form->addRow(QStringLiteral("&Query string:"), txtQuery);

    txtContentType = new QLineEdit(request.contentType, this);
    txtContentType->setObjectName(QStringLiteral("txtContentType"));
    txtContentType->setAccessibleName(QStringLiteral("Content type of the body"));
    form->addRow(QStringLiteral("Content &type:"), txtContentType);

    txtBody = new QPlainTextEdit(QString::fromUtf8(request.body), this);
    txtBody->setObjectName(QStringLiteral("txtBody"));
    txtBody->setAccessibleName(QStringLiteral("Body of the POST request"));
    txtBody->setTabChangesFocus(true);
    form->addRow(QStringLiteral("&Body (POST):"), txtBody);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Run"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdRun"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cboMethod, &QComboBox::currentIndexChanged, this, &CgiRequestDialog::methodChanged);
    methodChanged();
    resize(twips(7200), sizeHint().height());
    txtQuery->setFocus();
}

void CgiRequestDialog::methodChanged()
{
    const bool post = cboMethod->currentIndex() == 1;
    txtContentType->setEnabled(post);
    txtBody->setEnabled(post);
}

CgiRequest CgiRequestDialog::request() const
{
    CgiRequest r;
    r.post = cboMethod->currentIndex() == 1;
    r.queryString = txtQuery->text();
    r.contentType = txtContentType->text().trimmed();
    // A browser sends form fields as UTF-8 with CR LF line ends.
    QString body = txtBody->toPlainText();
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    r.body = body.toUtf8();
    return r;
}

CgiOutputWindow::CgiOutputWindow(MainWindow &form) : QDialog(&form)
{
    setObjectName(QStringLiteral("CgiOutputWindow"));
    setWindowTitle(QStringLiteral("CGI Output"));
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(twips(120), twips(120), twips(120), twips(120));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAccessibleName(QStringLiteral("Status"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(lblStatus);
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setAccessibleName(QStringLiteral("Server error"));
    lblError->setWordWrap(true);
    lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblError->setStyleSheet(QStringLiteral("color: #c00000"));
    lblError->hide();
    column->addWidget(lblError);

    auto *split = new QSplitter(Qt::Vertical, this);
    txtHeaders = readOnlyText(split, "txtHeaders", QStringLiteral("Response headers"));
    stkBody = new QStackedWidget(split);
    stkBody->setObjectName(QStringLiteral("stkBody"));
    stkBody->setAccessibleName(QStringLiteral("Body"));
    webPage = new LocalPageBrowser(stkBody);
    webPage->setObjectName(QStringLiteral("webPage"));
    webPage->setAccessibleName(QStringLiteral("Page"));
    txtBody = readOnlyText(stkBody, "txtBody", QStringLiteral("Body as text"));
    stkBody->addWidget(webPage);
    stkBody->addWidget(txtBody);
    txtStderr = readOnlyText(split, "txtStderr", QStringLiteral("Standard error"));
    split->addWidget(part(split, QStringLiteral("Headers"), txtHeaders));
    split->addWidget(part(split, QStringLiteral("Body"), stkBody));
    split->addWidget(part(split, QStringLiteral("Standard error"), txtStderr));
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 4);
    split->setStretchFactor(2, 1);
    column->addWidget(split, 1);
    resize(twips(10500), twips(9000));
}

void CgiOutputWindow::showRunning(const QString &scriptName)
{
    lblStatus->setText(QStringLiteral("Running %1...").arg(scriptName));
    lblError->hide();
    txtHeaders->clear();
    webPage->clear();
    txtBody->clear();
    txtStderr->clear();
    stkBody->setCurrentWidget(txtBody);
}

void CgiOutputWindow::showResponse(const CgiResponse &r)
{
    lblStatus->setText(QStringLiteral("%1: %2. %3 (%4 s)")
                           .arg(r.scriptName, r.status, r.exitText, QString::number(r.elapsedMs / 1000.0, 'f', 2)));
    lblError->setText(r.headerError);
    lblError->setVisible(!r.headerError.isEmpty());

    QString headers;
    for (const auto &[field, value] : r.headers)
        headers += field + QStringLiteral(": ") + value + QLatin1Char('\n');
    txtHeaders->setPlainText(headers);
    txtStderr->setPlainText(r.standardError);

    const bool cut = r.body.size() > kShownBody;
    if (r.headerError.isEmpty() && r.isHtml() && !cut) {
        webPage->setBaseFolder(r.folder);
        webPage->setHtml(decodedBody(r.body, r.contentType, true));
        txtBody->clear();
        stkBody->setCurrentWidget(webPage);
    } else {
        QString text = decodedBody(r.body.left(kShownBody), r.contentType, false);
        if (cut)
            text += QStringLiteral("\n[%1 more bytes are not shown]").arg(r.body.size() - kShownBody);
        webPage->clear();
        txtBody->setPlainText(text);
        stkBody->setCurrentWidget(txtBody);
    }
}

CgiOutputWindow *CgiOutputWindow::open(MainWindow &form)
{
    return showSingleWindow<CgiOutputWindow>(form, [&form] { return new CgiOutputWindow(form); });
}
