// Perl colouring: what each stretch of a script is taken for, what the main
// surface shows, the tag colour keeping its characters, edits re-reading only
// what they change, large scripts read lazily, and the Colour Perl item.
#include "editor/text/PerlHighlighter.h"
#include "editor/text/PerlLexer.h"
#include "editor/text/RichTextBox.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/PerlColouringCommands.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "PrivateSettingsTest.h"

namespace {

char letter(PerlKind k)
{
    return "KFVSNCPRD"[int(k)];
}

// The text with every character replaced by the letter of its kind ('.' for
// none); line breaks stay.
QString kindsOf(const QString &text)
{
    PerlLexer lexer;
    int state = PerlLexer::startState;
    QString out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype l = 0; l < lines.size(); ++l) {
        if (l)
            out += QLatin1Char('\n');
        std::vector<PerlSpan> spans;
        state = lexer.lexLine(lines[l], state, &spans);
        QString mask(lines[l].size(), QLatin1Char('.'));
        for (const PerlSpan &s : spans)
            for (int i = s.start; i < s.start + s.length; ++i)
                mask[i] = QLatin1Char(letter(s.kind));
        out += mask;
    }
    return out;
}

struct KindCase
{
    const char *text;
    const char *kinds; // K keyword, F function, V variable, S string, N number,
                       // C comment, P POD, R pattern, D data, . none
};

const KindCase kKindCases[] = {
    // A "#" inside a string is no comment.
    {"my $x = \"a # b\"; # note", "KK.VV...SSSSSSS..CCCCCC"},
    {"print <<\"EOT\";\nHello # not a comment\nEOT\n$y = 1;",
     "FFFFF.SSSSSSS.\nSSSSSSSSSSSSSSSSSSSSS\nSSS\nVV...N."},
    {"$t = <<~EOT;\n    body\n    EOT\n1;", "VV...SSSSSS.\nSSSSSSSS\nSSSSSSS\nN."},
    {"s{a#b}{c}gx; $z", "RRRRRRRRRRR..VV"},
    {"s{foo}\n {bar}g;", "RRRRRR\n.RRRRRR."},
    {"=head1 NAME\ntext $x\n=cut\nmy $a;", "PPPPPPPPPPP\nPPPPPPP\nPPPP\nKK.VV."},
    {"print 1;\n__END__\nmy $x = \"data\";", "FFFFF.N.\nKKKKKKK\nDDDDDDDDDDDDDDD"},
    {"if ($s =~ m!a/b!i) { $t =~ tr/a-z/A-Z/; }", "KK..VV....RRRRRRR....VV....RRRRRRRRRRR..."},
    // A "/" after a term divides; after an operator or split it starts a pattern.
    {"$n = $a / 2 / $b; @w = split /,/, $s;", "VV...VV...N...VV..VV...FFFFF.RRR..VV."},
    // Hash keys, a file test and a method are no quotes.
    {"%h = (s => 1, y => 2); print -s $f;", "VV.........N.......N...FFFFF....VV."},
    {"$q->s(1); $obj->print;", "VV....N...VVVV........"},
    {"$x = 0x1F + 1_000 + 3.14e-2 + .5;", "VV...NNNN...NNNNN...NNNNNNN...NN."},
    {"my @w = qw(\n  a b\n);", "KK.VV...SSS\nSSSSS\nS."},
    {"$#a + $$r + ${name} + $_ + @{$x} + &f()", "VVV...VVV...VVVVVVV...VV...V.VV....VV.."},
    {"print \"a\nb\"; $x", "FFFFF.SS\nSS..VV"},
    {"$re = qr/\\d+/x; print q{a {b} c};", "VVV...RRRRRRRR..FFFFF.SSSSSSSSSS."},
};

TEST(PerlLexer, TellsEachStretchOfAScript)
{
    for (const KindCase &c : kKindCases)
        EXPECT_EQ(kindsOf(QString::fromUtf8(c.text)), QString::fromUtf8(c.kinds)) << c.text;
}

TEST(PerlLexer, SameSituationSameStateAndNoUnboundedStates)
{
    PerlLexer lexer;
    const int a = lexer.lexLine(u"my $s = \"open", PerlLexer::startState, nullptr);
    const int b = lexer.lexLine(u"print \"also open", PerlLexer::startState, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, PerlLexer::startState);
    EXPECT_EQ(lexer.lexLine(u"closed\";", a, nullptr), PerlLexer::startState);
    // Brackets nested ever deeper give a bounded number of states.
    int state = lexer.lexLine(u"q{", PerlLexer::startState, nullptr);
    for (int i = 0; i < 2000; ++i)
        state = lexer.lexLine(u"{", state, nullptr);
    EXPECT_LT(lexer.stateCount(), 300);
}

TEST(PerlColours, ReadableOnLightAndDarkAndNeverTheTagRed)
{
    for (const auto &[base, accent] : {std::pair{QColor(255, 255, 255), QColor(48, 140, 198)},
                                       std::pair{QColor(35, 38, 41), QColor(61, 174, 233)},
                                       std::pair{QColor(250, 250, 250), QColor(128, 128, 128)},
                                       std::pair{QColor(0, 0, 0), QColor(230, 20, 20)}}) {
        QPalette p;
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::Highlight, accent);
        const auto colours = PerlHighlighter::coloursFor(p);
        for (int k = 0; k < perlKindCount; ++k) {
            const QColor c = colours[size_t(k)];
            auto lum = [](const QColor &x) {
                auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
                return 0.2126 * ch(x.redF()) + 0.7152 * ch(x.greenF()) + 0.0722 * ch(x.blueF());
            };
            const double ratio = (std::max(lum(c), lum(base)) + 0.05) / (std::min(lum(c), lum(base)) + 0.05);
            EXPECT_GE(ratio, 4.5) << "kind " << k << " on " << base.name().toStdString();
            EXPECT_NE(c, QColor(255, 0, 0));
            for (int other = 0; other < k; ++other)
                EXPECT_NE(c, colours[size_t(other)]) << k << " and " << other;
        }
    }
}

// The main window, with its settings in a folder of the test's own.
class PerlColouring : public PrivateSettingsTest
{
protected:
    void SetUp() override
    {
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("scrivel3"), QStringLiteral("scrivel3")).clear();
        form = std::make_unique<MainWindow>();
        form->resize(1000, 700);
        form->show();
        box = form->RichTextBox1;
        highlighter = perlHighlighter(*form);
        ASSERT_NE(highlighter, nullptr);
    }

    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return highlighter->isComplete(); }, 30000));
        QApplication::processEvents();
    }

    // The kinds shown on one line of the surface, as letters.
    QString shown(int blockNumber)
    {
        const QTextBlock block = box->document()->findBlockByNumber(blockNumber);
        QString mask(block.length() - 1, QLatin1Char('.'));
        for (int i = 0; i < mask.size(); ++i)
            if (const auto k = highlighter->kindAt(block.position() + i))
                mask[i] = QLatin1Char(letter(*k));
        return mask;
    }

    // Whether the first line on screen shows some of its glyphs in a colour
    // of the hue of `c` (antialiasing blends the edges, so the hue is compared).
    bool paints(const QColor &c)
    {
        const QImage shot = box->viewport()->grab().toImage();
        const int lineHeight = box->fontMetrics().lineSpacing();
        for (int y = 0; y < qMin(shot.height(), lineHeight * 2); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (p.hslSaturation() < 60 || qAbs(p.lightness() - c.lightness()) > 60)
                    continue;
                const int d = qAbs(p.hslHue() - c.hslHue());
                if (qMin(d, 360 - d) <= 8)
                    return true;
            }
        return false;
    }

    std::unique_ptr<MainWindow> form;
    RichTextBox *box = nullptr;
    PerlHighlighter *highlighter = nullptr;
};


TEST_F(PerlColouring, TheSurfaceShowsTheColoursButTheTextKeepsNone)
{
    const KindCase &c = kKindCases[1];
    box->setText(RichTextBox::toCrLf(QString::fromUtf8(c.text)));
    settle();
    const QStringList expected = QString::fromUtf8(c.kinds).split(QLatin1Char('\n'));
    for (int line = 0; line < expected.size(); ++line)
        EXPECT_EQ(shown(line), expected[line]) << line;
    EXPECT_EQ(box->colorAt(0), box->colorAt(box->text().size() - 1));
    EXPECT_NE(highlighter->colour(PerlKind::Function), QColor(Qt::black));
    // The document holds no colour of ours: what is saved or copied is plain.
    box->setSelStart(0);
    box->setSelLength(int(box->text().size()));
    EXPECT_FALSE(box->selRtf().contains(highlighter->colour(PerlKind::Function).name(), Qt::CaseInsensitive));
}

TEST_F(PerlColouring, EveryLineBreakKindSurvivesTheColouring)
{
    // Mostly LF, with one CR LF and one lone CR that Save must give back.
    const QString file = QStringLiteral("my $a = 1;\nprint \"x\";\r\n# c\rmy $b;\nexit;\n");
    box->setFileText(file);
    settle();
    EXPECT_EQ(shown(1), QStringLiteral("FFFFF.SSS."));
    EXPECT_EQ(box->fileText(), file);
}

TEST_F(PerlColouring, TagColouringUnchangedAndWinsInsideTags)
{
    box->setText(QStringLiteral("print \"<b>$name</b>\\n\";\r\nmy $x = 1;"));
    form->button(QStringLiteral("Command8"))->click();
    settle();
    const QString text = box->text();
    for (const QString &tag : {QStringLiteral("<b>"), QStringLiteral("</b>")}) {
        const int at = int(text.indexOf(tag));
        for (int i = at; i < at + tag.size(); ++i) {
            EXPECT_EQ(box->colorAt(i), 0x0000FFu) << i;
            EXPECT_FALSE(highlighter->kindAt(i).has_value()) << i;
        }
    }
    // Around the tags the Perl colours stay, on the screen too.
    EXPECT_EQ(shown(0), QStringLiteral("FFFFF.S...SSSSS....SSS."));
    EXPECT_EQ(shown(1), QStringLiteral("KK.VV...N."));
    EXPECT_TRUE(paints(QColor(255, 0, 0)));
    EXPECT_TRUE(paints(highlighter->colour(PerlKind::Function)));
}

TEST_F(PerlColouring, TypingReReadsOnlyAsFarAsTheChangeReaches)
{
    // A quote typed on line 5 runs to the quote in the comment on line 25;
    // from there on every line ends as before.
    QString script;
    for (int i = 0; i < 3000; ++i)
        script += i == 25 ? QStringLiteral("# \"\r\n") : QStringLiteral("my $v%1 = %1;\r\n").arg(i);
    box->setText(script);
    settle();
    highlighter->resetLinesRead();
    QTextCursor c(box->document()->findBlockByNumber(5));
    c.movePosition(QTextCursor::EndOfBlock);
    box->setTextCursor(c);
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("\""));
    settle();
    EXPECT_EQ(shown(15), QString(shown(15).size(), QLatin1Char('S')));
    EXPECT_EQ(shown(26), QStringLiteral("KK.VVVV...NN."));
    EXPECT_LT(highlighter->linesRead(), 100);

    highlighter->resetLinesRead();
    QTest::keyClicks(box, QStringLiteral("\""));
    settle();
    EXPECT_EQ(shown(15), QStringLiteral("KK.VVVV...NN."));
    EXPECT_EQ(shown(5), QStringLiteral("KK.VVV...N.SS"));
    EXPECT_LT(highlighter->linesRead(), 100);
}

TEST_F(PerlColouring, ALargeScriptIsReadOnlyAsFarAsShownThenQuietly)
{
    QString script;
    for (int i = 0; i < 60000; ++i)
        script += QStringLiteral("my $v%1 = \"x\"; # line %1\r\n").arg(i);
    highlighter->resetLinesRead();
    box->setText(script);
    EXPECT_LT(highlighter->linesRead(), 1000);
    EXPECT_FALSE(highlighter->isComplete());
    settle();
    // The last lines are known and coloured as soon as they are shown.
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    QApplication::processEvents();
    box->viewport()->repaint();
    EXPECT_EQ(shown(59998), QStringLiteral("KK.VVVVVVV...SSS..CCCCCCCCCCCC"));
}

TEST_F(PerlColouring, ColourPerlIsACheckedItemRememberedBetweenRuns)
{
    QAction *item = form->menuItem(QStringLiteral("colour1"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Colour Perl"));
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(item->isChecked());
    // After the Check Syntax items of the Script menu.
    const QList<QAction *> items = form->menu(QStringLiteral("script1"))->actions();
    EXPECT_GT(items.indexOf(item), items.indexOf(form->menuItem(QStringLiteral("runcgi1"))));

    box->setText(QStringLiteral("print 1;"));
    settle();
    EXPECT_EQ(shown(0), QStringLiteral("FFFFF.N."));
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(shown(0), QStringLiteral("........"));

    // The next run starts without colours.
    form = std::make_unique<MainWindow>();
    form->show();
    box = form->RichTextBox1;
    highlighter = perlHighlighter(*form);
    item = form->menuItem(QStringLiteral("colour1"));
    EXPECT_FALSE(item->isChecked());
    box->setText(QStringLiteral("print 1;"));
    QApplication::processEvents();
    EXPECT_EQ(shown(0), QStringLiteral("........"));
    item->trigger();
    settle();
    EXPECT_EQ(shown(0), QStringLiteral("FFFFF.N."));
}

TEST_F(PerlColouring, APaletteChangeRecolours)
{
    box->setText(QStringLiteral("print 1;"));
    settle();
    QPalette dark = box->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    box->setPalette(dark);
    QApplication::processEvents();
    const QColor expected = PerlHighlighter::coloursFor(box->palette())[size_t(PerlKind::Function)];
    EXPECT_EQ(highlighter->colour(PerlKind::Function), expected);
    EXPECT_TRUE(paints(expected));
}

TEST_F(PerlColouring, ColoursArePaintedAndSelectedTextKeepsTheSelectionLook)
{
    box->setText(QStringLiteral("print \"<b>x</b>\";"));
    settle();
    const QColor function = highlighter->colour(PerlKind::Function);
    const QColor string = highlighter->colour(PerlKind::String);
    EXPECT_TRUE(paints(function));
    EXPECT_TRUE(paints(string));
    // Selected, the whole line shows in the selection's colours. (The caret
    // is drawn inverted over a selection, in a hue of its own: left out.)
    box->setCursorWidth(0);
    box->setSelStart(0);
    box->setSelLength(int(box->text().size()));
    QApplication::processEvents();
    EXPECT_FALSE(paints(function));
    EXPECT_FALSE(paints(string));
    // Turned off, no Perl colour is left on the screen.
    box->setSelLength(0);
    form->menuItem(QStringLiteral("colour1"))->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(paints(function));
    EXPECT_FALSE(paints(string));
}

} // namespace
