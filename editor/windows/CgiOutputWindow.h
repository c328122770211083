#pragma once

#include "editor/tools/CgiRun.h"

#include <QDialog>
#include <QTextBrowser>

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
// text/html, text otherwise), standard error and how the script ended.
class CgiOutputWindow : public QDialog
{
    Q_OBJECT
public:
    // Bodies longer than this are shown as text, cut here.
    static constexpr qsizetype kShownBody = 2 * 1024 * 1024;

    explicit CgiOutputWindow(MainWindow &form);

    QLabel *lblStatus = nullptr;
    QLabel *lblError = nullptr;
    QPlainTextEdit *txtHeaders = nullptr;
    QStackedWidget *stkBody = nullptr;
    LocalPageBrowser *webPage = nullptr;
    QPlainTextEdit *txtBody = nullptr;
    QPlainTextEdit *txtStderr = nullptr;

    void showRunning(const QString &scriptName);
    void showResponse(const CgiResponse &response);

    static CgiOutputWindow *open(MainWindow &form);
};
