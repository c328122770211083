/*
 * Turns an HTML page into a reduced HTML text for an offline viewer, or refuses it with a one-line
 * reason when it is too large or nests too deep. readSafePage parses the page with gumbo and walks
 * the tree depth-first on an explicit stack of Walk entries, writing each kept element's start
 * tag, then its children, then its end tag. dropped decides which elements vanish with everything
 * inside them, isVoid which get no end tag, and isReference with isLocal which attributes may name
 * a file.
 */
#include "editor/tools/HtmlPage.h"

#include <QUrl>

#include <gumbo.h>

#include <memory>
#include <vector>

namespace {

// An element listed here is skipped together with all its content, so none of that content counts
// against the limits either.
bool dropped(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

// Elements without an end tag: the walk writes their start tag and goes no further into them.
bool isVoid(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// A reference the viewer may follow: a relative name or a local file.
bool isLocal(const char *value)
{
    // A URL that does not parse is not local; one without a scheme is relative to the page and one
    // with "file:" names a local file, and every other scheme is refused.
    const QUrl url(QString::fromUtf8(value));
    return url.isValid() && (url.scheme().isEmpty() || url.isLocalFile());
}

bool isReference(const char *name)
{
    // Names are matched without case, so "SRC" counts as "src".
    return qstricmp(name, "src") == 0 || qstricmp(name, "background") == 0 || qstricmp(name, "srcset") == 0
        || qstricmp(name, "data") == 0 || qstricmp(name, "poster") == 0;
}

struct OutputDeleter
{
    // Frees the whole parse tree in one call when the unique_ptr goes out of scope.
    void operator()(GumboOutput *out) const { gumbo_destroy_output(&kGumboDefaultOptions, out); }
};

// One step of the walk: a node to open, or, with closing set, an element whose end tag is still to
// be written.
struct Walk
{
    const GumboNode *node;
    int depth;      // elements within <body> above and including this one
    int tableDepth; // tables above and including this one
    bool closing;   // the end tag is due
};

} // namespace

SafePage readSafePage(const QString &page, const PageLimits &limits)
{
    SafePage safe;
    const QByteArray utf8 = page.toUtf8();
    // The size is measured in UTF-8 bytes; the KiB in the message is rounded down, 524288 giving
    // 512.
    if (utf8.size() > limits.maxBytes) {
        safe.whyText = QStringLiteral("The page is larger than %1 KiB, so it is shown as text.").arg(limits.maxBytes / 1024);
        return safe;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    const std::unique_ptr<GumboOutput, OutputDeleter> out(gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())));
    if (!out) {
        safe.whyText = QStringLiteral("The page could not be read as HTML, so it is shown as text.");
        return safe;
    }

    QString html;
    html.reserve(page.size());
    int cells = 0;
    int elements = 0;
    // The root starts outside body, at depth 0 and inside no table.
    std::vector<Walk> stack{{out->root, 0, 0, false}};
    while (!stack.empty()) {
        const Walk w = stack.back();
        stack.pop_back();
        const GumboNode *n = w.node;
        // gumbo hands text over unescaped, so it is escaped again: "a<b" is written "a&lt;b".
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
            html += QString::fromUtf8(n->v.text.text).toHtmlEscaped();
            continue;
        }
        if (n->type != GUMBO_NODE_ELEMENT)
            continue; // comments, and templates whose content never shows
        const GumboElement &e = n->v.element;
        // An unknown tag, or one outside the HTML namespace, gets no tags of its own, but its
        // children are still walked, so its text stays.
        const bool named = e.tag != GUMBO_TAG_UNKNOWN && e.tag_namespace == GUMBO_NAMESPACE_HTML;
        const QLatin1String name(named ? gumbo_normalized_tagname(e.tag) : "");
        // A closing step is only ever pushed for a named element, so name is not empty here.
        if (w.closing) {
            html += QStringLiteral("</") + name + QLatin1Char('>');
            continue;
        }
        if (dropped(e.tag))
            continue;
        const bool inBody = w.depth > 0 || e.tag == GUMBO_TAG_BODY;
        // body counts as 1 and each element inside it adds 1; elements outside body stay at 0.
        const int depth = inBody && e.tag != GUMBO_TAG_BODY ? w.depth + 1 : (e.tag == GUMBO_TAG_BODY ? 1 : 0);
        const int tables = w.tableDepth + (e.tag == GUMBO_TAG_TABLE ? 1 : 0);
        // With maxTableDepth 8, a ninth table inside eight others makes the page text.
        if (tables > limits.maxTableDepth) {
            safe.whyText = QStringLiteral("The page nests tables more than %1 deep, so it is shown as text.").arg(limits.maxTableDepth);
            return safe;
        }
        // body itself does not count: with maxDepth 32, an element at depth 33 (32 levels inside
        // body) passes and one at depth 34 fails.
        if (depth - 1 > limits.maxDepth) {
            safe.whyText = QStringLiteral("The page nests elements more than %1 deep, so it is shown as text.").arg(limits.maxDepth);
            return safe;
        }
        if (++elements > limits.maxElements) {
            safe.whyText = QStringLiteral("The page has more than %1 elements, so it is shown as text.").arg(limits.maxElements);
            return safe;
        }
        // The && lets only td and th raise the cell count.
        if ((e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH) && ++cells > limits.maxCells) {
            safe.whyText = QStringLiteral("The page has more than %1 table cells, so it is shown as text.").arg(limits.maxCells);
            return safe;
        }
        if (named) {
            bool keep = true;
            QString tag = QLatin1Char('<') + name;
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
                // Attributes beginning with "on", in any case, are event handlers and are left
                // out.
                if (qstrnicmp(a->name, "on", 2) == 0)
                    continue;
                // A reference to anything but a local file is left out; for img the whole element
                // goes as well.
                if (isReference(a->name) && !isLocal(a->value)) {
                    // A picture from elsewhere is not fetched; its words stand in for it.
                    if (e.tag == GUMBO_TAG_IMG)
                        keep = false;
                    continue;
                }
                // A local picture is recorded exactly as the page writes it, not resolved against
                // any folder.
                if (e.tag == GUMBO_TAG_IMG && qstricmp(a->name, "src") == 0)
                    safe.localImages << QString::fromUtf8(a->value);
                tag += QLatin1Char(' ') + QString::fromUtf8(a->name) + QStringLiteral("=\"")
                     + QString::fromUtf8(a->value).toHtmlEscaped() + QLatin1Char('"');
            }
            // An image dropped for a remote reference leaves only its alt text, escaped, in its
            // place, with no tag.
            if (!keep) {
                for (unsigned i = 0; i < e.attributes.length; ++i) {
                    const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
                    if (qstricmp(a->name, "alt") == 0)
                        html += QString::fromUtf8(a->value).toHtmlEscaped();
                }
                continue;
            }
            html += tag + QLatin1Char('>');
            if (isVoid(e.tag))
                continue;
            // The end tag is pushed before the children, so it comes off the stack after all of
            // them.
            stack.push_back({n, depth, tables, true});
        }
        // Children are pushed last first, so they come off in document order.
        for (unsigned i = e.children.length; i-- > 0;)
            stack.push_back({static_cast<const GumboNode *>(e.children.data[i]), depth, tables, false});
    }
    // Only a walk that reaches its end sets withinLimits and html; each early return leaves both
    // at their defaults.
    safe.withinLimits = true;
    safe.html = html;
    return safe;
}
