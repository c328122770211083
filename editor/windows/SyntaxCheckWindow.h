#pragma once

#include "editor/tools/SyntaxCheck.h"

#include <QDialog>

class MainWindow;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// "Check Syntax": what `perl -c` said about the script, one row per message.
// Activating a row of the script selects its line in the main window.
class SyntaxCheckWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SyntaxCheckWindow(MainWindow &form);

    QLabel *lblSummary = nullptr;
    QLabel *lblSandbox = nullptr; // whether Perl ran in the sandbox
    QTreeWidget *lstMessages = nullptr;

    void showChecking(const QString &scriptName);
    void showReport(const SyntaxReport &report);

    static SyntaxCheckWindow *open(MainWindow &form);

private:
    void activated(QTreeWidgetItem *item);

    MainWindow &m_form;
};

// Selects the line (1-based) Perl names, without its line break.
void selectScriptLine(MainWindow &form, int line);
