#pragma once

#include <QString>
#include <span>

class RichTextSurface;

// Rule S inserts at the selection (the selected text stays, the snippet goes
// right behind it); rule E appends at the very end of the whole text.
enum class InsertRule { S, E };

// Where a snippet button stands in the "Perl Keywords" frame.
enum class SnippetGroup { Keywords, Basic, Array, Html };

struct SnippetButton
{
    const char *control;
    const char *caption;
    const char *tooltip;
    SnippetGroup group;
    int row; // 1-based within its group
    int column; // 0-based within its row
    const char *text; // nullptr: the content of MainWindow's hidden Text1
};

struct SnippetMenuItem
{
    const char *submenu; // control name of the submenu that holds it
    const char *control;
    const char *caption;
    const char *shortcut; // QKeySequence portable text
    const char *text; // nullptr: the content of MainWindow's hidden Text1
    InsertRule rule;
};

std::span<const SnippetButton> snippetButtons();
std::span<const SnippetMenuItem> snippetMenuItems();

// The content of MainWindow's hidden, locked Text1, which two snippets read.
inline constexpr const char *hiddenText1Content = "\",";

void insertAtSelection(RichTextSurface &surface, const QString &snippet);
void appendAtEnd(RichTextSurface &surface, const QString &snippet);
void insertSnippet(RichTextSurface &surface, const QString &snippet, InsertRule rule);
