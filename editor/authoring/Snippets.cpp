/*
 * Holds the tables of snippet buttons and snippet menu items and the functions that put a
 * snippet's text into a surface. Both tables are static arrays returned as spans, so pointers and
 * references into them stay valid for the whole run. A nullptr text in either table means the text
 * comes from outside these tables. insertSnippet chooses between the two insertion functions by
 * InsertRule: one adds the snippet right after the selection, the other appends it to the end of
 * the whole text and moves the caret there. Rows keep the order of the arrays.
 */
#include "editor/authoring/Snippets.h"

#include "editor/text/RichTextSurface.h"

namespace {

using G = SnippetGroup;

// The "Perl Keywords" frame, top to bottom, left to right. Every button
// inserts at the selection.
constexpr SnippetButton kButtons[] = {
    {"Command11", "\\n\";", "Inserts \\n\"; into your script.", G::Keywords, 1, 0, "\\n;"},
    {"Command12", "sub", "Inserts \"sub\" into your Script", G::Keywords, 1, 1, "sub"},
    {"Command13", "if (", "Inserts \"if (\" Into your Perl Script.", G::Keywords, 1, 2, "if ("},
    {"Command14", "exit;", "Inserts \"exit;\" into your script", G::Keywords, 1, 3, "exit;"},
    {"Command15", "#", "Inserts # into your script.", G::Keywords, 1, 4, "#"},
    {"Command16", "for", "Inserts \"for\" into your script.", G::Keywords, 2, 0, "for"},
    {"Command17", "if", "Inserts \"if\" Perl Keyword into your script.", G::Keywords, 2, 1, "if"},
    {"Command18", "#!", "Inserts a \"#!\" into your script.", G::Keywords, 2, 2, "#!"},
    {"Command19", ");", "Inserts a \");\"  into your script.", G::Keywords, 2, 3, ");"},
    {"Command20", "\",", "Inserts a \", into your script.", G::Keywords, 2, 4, nullptr},
    {"Command22", "EndHdr;", "Inserts the \"EndHdr;\" function into your script", G::Basic, 1, 0, "EndHdr;"},
    {"Command23", "<STDIN>;", "Inserts the \"<STDIN>\" function into your script.", G::Basic, 1, 1, "<STDIN>;"},
    {"Command21", "chomp", "Inserts the \"chomp\" function into your script.", G::Basic, 2, 0, "chomp"},
    {"Command24", "print", "Inserts the \"print\" function into your script.", G::Basic, 2, 1, "print"},
    {"Command25", "sort", "Inserts the \"sort\" function into your script", G::Array, 1, 0, "sort"},
    {"Command26", "reverse", "Inserts the \"reverse\" function into your script.", G::Array, 1, 1, "reverse"},
    {"Command27", "join", "Inserts the \"join\" function into your script.", G::Array, 2, 0, "join"},
    {"Command28", "foreach", "Inserts the foreaxh function into your script.", G::Array, 2, 1, "foreach"},
    {"Command29", "<html><head><title>", "Inserts the HTML Function \"<html><head><title>\" into your script.", G::Html, 1, 0, "<html><head><title>"},
    {"Command32", "<h1>", "Inserts the HTML function \"<h1>\" into your script.", G::Html, 1, 1, "<h1>"},
    {"Command30", "<body bgcolor=\"\">", "Inserts the HTML Function \"<body bgcolor=\"\">\" into your script.", G::Html, 2, 0, "<body bgcolor=\"> + Enter + Enter"},
    {"Command33", "<h2>", "Inserts the HTML Function \"<h2>\" into your script.", G::Html, 2, 1, "<h2>"},
    {"Command31", "<a href=\"\">", "Inserts the HTML function \"<a href=\"\"> into your script", G::Html, 3, 0, "<a href=\">\r\n"},
    {"Command34", "<p>", "Inserts the HTML function \"<p>\" into your script.", G::Html, 3, 1, "<p>"},
};

// The snippet items of the "&Perl" and "&HTML" menus. print3, join1,
// numbermark and h1 have no snippet of their own in the design; they insert
// what their namesake buttons insert, so no shortcut of the menus is dead.
constexpr SnippetMenuItem kMenuItems[] = {
    {"funtion1", "endhdr", "EndHdr;", "Ctrl+N", "EndHdr;", InsertRule::S},
    {"funtion1", "chomp", "chomp", "Ctrl+O", "chomp", InsertRule::E},
    {"funtion1", "stdin1", "<STDIN>;", "Ctrl+P", "<STDIN>;", InsertRule::S},
    {"funtion1", "print3", "print", "Ctrl+Q", "print", InsertRule::S},
    {"func_array", "sort1", "sort", "Ctrl+A", "sort", InsertRule::S},
    {"func_array", "join1", "join", "Ctrl+B", "join", InsertRule::S},
    {"func_array", "recerse1", "reverse", "Ctrl+G", "reverse", InsertRule::S},
    {"func_array", "foreach1", "foreach", "Ctrl+D", "foreach", InsertRule::S},
    {"keyword1", "n1", "/n\";", "Ctrl+Shift+F1", "\\n;", InsertRule::S},
    {"keyword1", "sub1", "sub", "Ctrl+Shift+F2", "sub", InsertRule::S},
    {"keyword1", "if1", "if (", "Ctrl+Shift+F3", "if (", InsertRule::S},
    {"keyword1", "exit3", "exit;", "Ctrl+Shift+F4", "exit;", InsertRule::S},
    {"keyword1", "number1", "#", "Ctrl+Shift+F5", "#", InsertRule::S},
    {"keyword1", "numbermark", "#!", "Ctrl+Shift+F6", "#!", InsertRule::S},
    {"keyword1", "co1", " );", "Ctrl+Shift+F7", ");", InsertRule::E},
    {"keyword1", "co2m1", "\",", "Ctrl+Shift+F8", nullptr, InsertRule::E},
    {"hf1", "hhead", "HTML Heading", "Ctrl+H", "<h1>", InsertRule::S},
    {"hf1", "bgcolor", "<body bgcolor=\"\"", "Ctrl+I", "<body bgcolor=\"> + Enter + Enter", InsertRule::E},
    {"hf1", "href", "<a href=\"\">", "Ctrl+J", "<a href=\">", InsertRule::S},
    {"hf1", "h1", "<h1>", "Ctrl+K", "<h1>", InsertRule::S},
    {"hf1", "h2", "<h2>", "Ctrl+L", "<h2>", InsertRule::S},
    {"hf1", "p", "<p>", "Ctrl+M", "<p>", InsertRule::S},
};

} // namespace

// Buttons in frame order, as listed in the array: grouped, then by row and column.
std::span<const SnippetButton> snippetButtons()
{
    return kButtons;
}

// Menu items grouped by the submenu control that holds them.
std::span<const SnippetMenuItem> snippetMenuItems()
{
    return kMenuItems;
}

// The selection is replaced by itself followed by the snippet; selecting "foo" and inserting "sub"
// gives "foosub", and with no selection the snippet lands at the caret.
void insertAtSelection(RichTextSurface &surface, const QString &snippet)
{
    surface.setSelText(surface.selText() + snippet);
}

void appendAtEnd(RichTextSurface &surface, const QString &snippet)
{
    // Reads and rewrites the whole text, so every append costs time in proportion to the script's
    // length.
    surface.setText(surface.text() + snippet);
    // The caret goes to the end, where the snippet now stands.
    surface.setSelStart(int(surface.text().size()));
}

// Only rule E appends; every other rule inserts at the selection.
void insertSnippet(RichTextSurface &surface, const QString &snippet, InsertRule rule)
{
    if (rule == InsertRule::E)
        appendAtEnd(surface, snippet);
    else
        insertAtSelection(surface, snippet);
}
