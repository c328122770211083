#pragma once

#include "editor/tools/CgiRun.h"
#include "editor/windows/ResponseLayout.h"

#include <QDialog>
#include <QTextBrowser>

#include <memory>

class MainWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

// Shows a page the way a browser without network would: links are not
// followed and only images from local files are loaded; nothing else is
// fetched and no script runs.
class LocalPageBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit LocalPageBrowser(QWidget *parent = nullptr);
    // Relative image names are looked up in this folder.
    void setBaseFolder(const QString &folder) { m_folder = folder; }
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_folder;
};

// "Run as CGI": the request sent to the script.
class CgiRequestDialog : public QDialog
{
    Q_OBJECT
public:
    CgiRequestDialog(QWidget *parent, const CgiRequest &request);

    QComboBox *cboMethod = nullptr;
    QLineEdit *txtQuery = nullptr;
    QLineEdit *txtContentType = nullptr;
    QPlainTextEdit *txtBody = nullptr;

    CgiRequest request() const;

private:
    void methodChanged();
};

// "CGI Output": the status, the response headers, the body (a page for
// text/html within the page limits, a picture for PNG, JPEG and GIF, text
// otherwise), standard error, how the script ended and whether it ran in the
// sandbox.
class CgiOutputWindow : public QDialog
{
    Q_OBJECT
public:
    // Bodies longer than this are shown as text, cut here.
    static constexpr qsizetype kShownBody = 2 * 1024 * 1024;

    explicit CgiOutputWindow(MainWindow &form);

    QLabel *lblStatus = nullptr;
    QLabel *lblError = nullptr;
    QLabel *lblSandbox = nullptr;
    QPlainTextEdit *txtHeaders = nullptr;
    QLabel *lblBodyNote = nullptr; // why the body is shown as it is
    QStackedWidget *stkBody = nullptr;
    LocalPageBrowser *webPage = nullptr;
    QPlainTextEdit *txtBody = nullptr;
    QLabel *imgBody = nullptr;
    QPlainTextEdit *txtStderr = nullptr;

    void showRunning(const QString &scriptName);
    // Shows the status at once and the rest once it is laid out (responseShown).
    void showResponse(const CgiResponse &response);
    bool isLayingOut() const { return m_layingOut; }

    static CgiOutputWindow *open(MainWindow &form);
    // Makes the window, hidden, while nothing else is going on (the request
    // dialog is up), so that a run does not wait for its making and first
    // showing; open() shows it. Nothing happens when one is open or made.
    static void prepare(MainWindow &form);

signals:
    void responseShown();

private:
    void showLayout(ResponseLayout &laidOut);
    void showPage(std::unique_ptr<QTextDocument> page);

    int m_generation = 0;
    bool m_layingOut = false;
};
