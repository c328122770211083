#pragma once

#include "editor/text/CrLfSelection.h"
#include "editor/text/RichTextSurface.h"

#include <QColor>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextDocumentFragment>

// A Qt text control (QPlainTextEdit or QTextEdit) seen through
// RichTextSurface: its document keeps one block separator per line break, and
// the selection and the text it gives and takes count each as CR LF. What the
// two surfaces share lives here; each adds how it reads text and files.
template <class Edit>
class CrLfSurface : public Edit, public RichTextSurface
{
public:
    explicit CrLfSurface(QWidget *parent) : Edit(parent), m_sel(*Edit::document())
    {
        QObject::connect(Edit::document(), &QTextDocument::contentsChange, this, [this] { m_sel.forget(); });
    }

    int selStart() const override { return m_sel.selection(Edit::textCursor()).start; }
    int selLength() const override { return m_sel.selection(Edit::textCursor()).length; }
    void setSelStart(int start) override { showSelection({qBound(0, start, m_sel.length()), 0}); }
    void setSelLength(int length) override
    {
        const CrLfSelection::Range cur = m_sel.selection(Edit::textCursor());
        showSelection({cur.start, qBound(0, length, m_sel.length() - cur.start)});
    }
    QString selText() const override { return m_sel.text(m_sel.selection(Edit::textCursor())); }

    void setSelText(const QString &plain) override
    {
        QTextCursor c = m_sel.cursorFor(m_sel.selection(Edit::textCursor()), false);
        c.insertText(withLf(plain));
        c.clearSelection();
        Edit::setTextCursor(c);
        m_sel.forget();
    }

    // Colour given as 0x00BBGGRR.
    void setSelColor(quint32 bgr) override
    {
        const CrLfSelection::Range r = m_sel.selection(Edit::textCursor());
        QTextCursor c = m_sel.cursorFor(r);
        if (!c.hasSelection())
            return;
        QTextCharFormat f;
        f.setForeground(QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)));
        c.mergeCharFormat(f);
        showSelection(r);
    }

    QString selRtf() const override { return m_sel.cursorFor(m_sel.selection(Edit::textCursor())).selection().toHtml(); }

    void setSelRtf(const QString &rich) override
    {
        QTextCursor c = m_sel.cursorFor(m_sel.selection(Edit::textCursor()), false);
        c.insertFragment(QTextDocumentFragment::fromHtml(rich, Edit::document()));
        c.clearSelection();
        Edit::setTextCursor(c);
        normalizeLineSeparators();
        m_sel.forget();
    }

    void refresh() override { Edit::viewport()->update(); }

protected:
    void showSelection(CrLfSelection::Range r)
    {
        Edit::setTextCursor(m_sel.select(r));
        m_sel.shown(Edit::textCursor());
    }

    // Every line break a paragraph break (see CrLfSelection.h), the caret kept.
    void normalizeLineSeparators()
    {
        const int caret = Edit::textCursor().position();
        if (!paragraphBreaksOnly(*Edit::document()))
            return;
        QTextCursor c(Edit::document());
        c.setPosition(qMin(caret, Edit::document()->characterCount() - 1));
        Edit::setTextCursor(c);
    }

    // Shift+Enter would put a line break inside the paragraph; it starts a new
    // line like Enter does.
    void keyPressEvent(QKeyEvent *e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) {
            QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(), e->isAutoRepeat(),
                            ushort(e->count()));
            Edit::keyPressEvent(&plain);
            e->setAccepted(plain.isAccepted());
            return;
        }
        Edit::keyPressEvent(e);
    }

    // Dropped or pasted text arrives as plain text with its line breaks made
    // paragraph breaks.
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!source || !source->hasText())
            return;
        Edit::insertPlainText(withLf(source->text()));
    }

    CrLfSelection m_sel;
};
