#pragma once

#include "editor/tools/LanguageTools.h"
#include "editor/tools/SyntaxCheck.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class MainWindow;
class QComboBox;
class QLabel;
class RichTextBox;
class QTreeWidget;
class QTreeWidgetItem;

// "Check Syntax": what `perl -c` said about the script, one row per message.
// Activating a row of the script selects its line in the main window. It also
// shows what perltidy, perlcritic (at a severity picked here) and HTML Tidy
// said; a row of HTML Tidy selects its place in the page that was checked.
class SyntaxCheckWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SyntaxCheckWindow(MainWindow &form);

    QLabel *lblSummary = nullptr;
    QLabel *lblSandbox = nullptr; // whether Perl ran in the sandbox
    QTreeWidget *lstMessages = nullptr;
    QLabel *lblSeverity = nullptr;
    QComboBox *cmbSeverity = nullptr; // 5 (gentle) to 1 (brutal), shown for a critique

    void showChecking(const QString &scriptName);
    void showReport(const SyntaxReport &report);
    // A language tool at work on the text of target, and what it said.
    void showToolRunning(const QString &text, LanguageTool tool, RichTextBox *target);
    void showToolReport(const ToolReport &report);

    // Called with the severity the user picked for the critique.
    std::function<void(int)> severityPicked;

    static SyntaxCheckWindow *open(MainWindow &form);

private:
    void activated(QTreeWidgetItem *item);
    void showTool(LanguageTool tool);

    MainWindow &m_form;
    QPointer<RichTextBox> m_target; // where rows point; the main surface when null
    bool m_toolRows = false; // rows of a language tool, not of Perl
};

// Selects the line (1-based) Perl names, without its line break.
void selectScriptLine(MainWindow &form, int line);

// Selects the place at line and column (1-based) of a surface: the tag that
// starts there, else the one character.
void selectTextPlace(RichTextBox &box, int line, int column);
