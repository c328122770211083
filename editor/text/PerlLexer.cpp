/*
 * Splits Perl source into coloured spans one line at a time, carrying what is still open at a
 * line's end (a quote, a pattern, pending here-documents, POD or the data section) into an integer
 * state for the next line. PerlLexer::lexLine looks up the state's Context, handles whole-line
 * contexts itself, and hands code, a resumed quote and the awaited second part of s{..}{..} to a
 * LineReader built for that one line. LineReader::code walks the line token by token, keeping
 * m_termExpected to tell a pattern from a division and a sigil from an operator, and calls
 * construct for every quote or pattern. Each distinct end Context is interned once, so equal
 * contexts share one id and a caller can compare states to see whether a line ends as it did.
 */
#include "editor/text/PerlLexer.h"

#include <string_view>
#include <unordered_set>

namespace {

using Words = std::unordered_set<std::u16string_view>;

const Words &keywords()
{
    // Built once on first use; the views point at string literals, which live for the whole
    // program, so lookups by a line's own text compare contents only.
    static const Words w = {
        u"my", u"our", u"local", u"state", u"sub", u"package", u"use", u"no", u"require", u"if", u"elsif",
        u"else", u"unless", u"while", u"until", u"for", u"foreach", u"do", u"last", u"next", u"redo", u"goto",
        u"return", u"and", u"or", u"not", u"xor", u"eq", u"ne", u"lt", u"gt", u"le", u"ge", u"cmp", u"BEGIN",
        u"END", u"INIT", u"CHECK", u"UNITCHECK", u"continue", u"given", u"when", u"default", u"__FILE__",
        u"__LINE__", u"__PACKAGE__", u"__SUB__",
    };
    return w;
}

const Words &functions()
{
    static const Words w = {
        u"abs", u"accept", u"alarm", u"atan2", u"bind", u"binmode", u"bless", u"caller", u"chdir", u"chmod",
        u"chomp", u"chop", u"chown", u"chr", u"chroot", u"close", u"closedir", u"connect", u"cos", u"crypt",
        u"dbmclose", u"dbmopen", u"defined", u"delete", u"die", u"dump", u"each", u"eof", u"eval", u"exec",
        u"exists", u"exit", u"exp", u"fc", u"fcntl", u"fileno", u"flock", u"fork", u"format", u"formline",
        u"getc", u"getlogin", u"getpeername", u"getpgrp", u"getppid", u"getpriority", u"glob", u"gmtime",
        u"grep", u"hex", u"index", u"int", u"ioctl", u"join", u"keys", u"kill", u"lc", u"lcfirst", u"length",
        u"link", u"listen", u"localtime", u"lock", u"log", u"lstat", u"map", u"mkdir", u"msgctl", u"msgget",
        u"msgrcv", u"msgsnd", u"oct", u"open", u"opendir", u"ord", u"pack", u"pipe", u"pop", u"pos", u"print",
        u"printf", u"prototype", u"push", u"quotemeta", u"rand", u"read", u"readdir", u"readline", u"readlink",
        u"readpipe", u"recv", u"ref", u"rename", u"reset", u"reverse", u"rewinddir", u"rindex", u"rmdir", u"say",
        u"scalar", u"seek", u"seekdir", u"select", u"semctl", u"semget", u"semop", u"send", u"setpgrp",
        u"setpriority", u"shift", u"shutdown", u"sin", u"sleep", u"socket", u"socketpair", u"sort", u"splice",
        u"split", u"sprintf", u"sqrt", u"srand", u"stat", u"study", u"substr", u"symlink", u"syscall",
        u"sysopen", u"sysread", u"sysseek", u"system", u"syswrite", u"tell", u"telldir", u"tie", u"tied",
        u"time", u"times", u"truncate", u"uc", u"ucfirst", u"umask", u"undef", u"unlink", u"unpack", u"unshift",
        u"untie", u"utime", u"values", u"vec", u"wait", u"waitpid", u"wantarray", u"warn", u"write",
    };
    return w;
}

// Functions that take no argument: what follows them is an operator, so a "/"
// after them divides.
const Words &noArgumentFunctions()
{
    static const Words w = {u"time", u"times", u"wait", u"wantarray", u"fork", u"getppid", u"getlogin"};
    return w;
}

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Returns 0 for any other character; the caller then closes on that same character and sets open
// to 0, which turns off depth counting.
char16_t closingOf(char16_t open)
{
    switch (open) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    case u'{':
        return u'}';
    case u'<':
        return u'>';
    default:
        return 0;
    }
}

// A line that starts a POD block: "=" and a letter at its very start.
bool startsPod(QStringView line)
{
    // Only column 0 counts, and "==" or "= " at the start is not POD, so a line beginning with an
    // operator stays code.
    return line.size() >= 2 && line[0] == u'=' && line[1].isLetter();
}

bool isCut(QStringView line)
{
    // The word must end there: "=cut" and "=cut here" end POD, "=cutter" does not.
    return line.startsWith(u"=cut") && (line.size() == 4 || !isWordChar(line[4]));
}

// One line in code, from where the state says it continues.
class LineReader
{
public:
    LineReader(QStringView line, std::vector<PerlSpan> *spans) : m_line(line), m_n(int(line.size())), m_spans(spans) {}

    // Reads from i as code to the end of the line; returns the context that
    // is open at its end.
    PerlLexer::Context code(int i);
    // Continues an open quote or pattern at the start of the line.
    PerlLexer::Context resume(const PerlLexer::Context &open);
    // Waits for the second part's opening bracket of s{...}{...}.
    PerlLexer::Context await(const PerlLexer::Context &open);

private:
    void mark(int start, int end, PerlKind kind)
    {
        if (m_spans && end > start)
            m_spans->push_back({start, end - start, kind});
    }
    int skipSpaces(int i) const
    {
        while (i < m_n && m_line[i].isSpace())
            ++i;
        return i;
    }
    int identEnd(int i) const;
    int variableEnd(int i) const;
    // Reads a quote or pattern whose body starts at `body`; the coloured
    // stretch starts at `from`. Returns where code goes on, or -1 when the
    // construct is still open at the end of the line (then in m_open).
    int construct(int from, int body, PerlLexer::Context q);
    int heredocEnd(int i);
    bool startQuoteOperator(int &i, int wordEnd, std::u16string_view word);

    QStringView m_line;
    int m_n;
    std::vector<PerlSpan> *m_spans;
    PerlLexer::Context m_open; // what is open at the end of the line
    QString m_heredocs;
    bool m_termExpected = true; // a term (not an operator) comes next
};

int LineReader::identEnd(int i) const
{
    // "::" is taken only when an identifier start follows, so "Foo::Bar::baz" is one name while
    // "a::" stops before the colons.
    while (i < m_n) {
        if (isWordChar(m_line[i]))
            ++i;
        else if (m_line[i] == u':' && i + 2 < m_n && m_line[i + 1] == u':' && isIdentStart(m_line[i + 2]))
            i += 2;
        else
            break;
    }
    return i;
}

// The end of a variable whose sigil stands at i: $name, $Pkg::name, $$ref,
// $#array, ${name}, $^W, ${^NAME}, $1 and the punctuation variables ($_, $!, $@ ...).
int LineReader::variableEnd(int i) const
{
    const QChar sigil = m_line[i];
    int j = i + 1;
    // The '#' of $#array, $#$ref or $#{...} belongs to the variable only when a name, '$' or '{'
    // follows it.
    if (sigil == u'$' && j + 1 < m_n && m_line[j] == u'#'
        && (isIdentStart(m_line[j + 1]) || m_line[j + 1] == u'$' || m_line[j + 1] == u'{'))
        ++j;
    // Extra '$' signs are dereferences: "$$ref" and "$$$ref" run on to the name.
    while (j < m_n && m_line[j] == u'$')
        ++j;
    if (j >= m_n)
        return j;
    const QChar c = m_line[j];
    if (isIdentStart(c) || (c == u':' && j + 2 < m_n && m_line[j + 1] == u':' && isIdentStart(m_line[j + 2])))
        return identEnd(c == u':' ? j + 2 : j);
    if (c.isDigit() && sigil == u'$') {
        while (j < m_n && m_line[j].isDigit())
            ++j;
        return j;
    }
    // ${name} and ${^NAME} end after the brace; any other brace returns j, just past the sigil,
    // and code() then colours the sigil alone before its block.
    if (c == u'{') {
        int k = j + 1;
        if (k < m_n && m_line[k] == u'^')
            ++k;
        if (k < m_n && isIdentStart(m_line[k])) {
            const int e = identEnd(k);
            if (e < m_n && m_line[e] == u'}')
                return e + 1;
        }
        return j;
    }
    if (c == u'^' && j + 1 < m_n && (m_line[j + 1].isUpper() || m_line[j + 1] == u'_'))
        return j + 2;
    // Punctuation variables count only directly after a lone '$': "$!" is one variable, while "@!"
    // ends just past the '@'.
    if (sigil == u'$' && j == i + 1 && std::u16string_view(u"&`'+!@/\\,;.<>()[]|?:-~=%0").find(c.unicode()) != std::u16string_view::npos)
        return j + 1;
    // j == i + 1 means nothing was taken beyond the sigil; code() decides what that sigil is.
    return j;
}

int LineReader::construct(int from, int body, PerlLexer::Context q)
{
    int i = body;
    for (;;) {
        // The body up to its closing delimiter; a backslash hides the next character.
        bool closed = false;
        while (i < m_n) {
            const char16_t c = m_line[i].unicode();
            // Skipping two characters also steps over an escaped delimiter, so 'it\'s' closes only
            // at its last quote.
            if (c == u'\\') {
                i += 2;
                continue;
            }
            ++i;
            // Only bracket delimiters nest: in q{a{b}c} the inner '{' raises depth so its '}' does
            // not close the quote. With open 0, as for "/" or '"', the first close character at
            // depth 0 ends the part.
            if (q.open && c == q.open) {
                ++q.depth;
            } else if (c == q.close) {
                if (q.depth == 0) {
                    closed = true;
                    break;
                }
                --q.depth;
            }
        }
        // The part runs past the line: everything from `from` is coloured and the whole Context,
        // depth and parts left included, becomes the line's end state so the next line resumes
        // inside it.
        if (!closed) {
            mark(from, m_n, q.kind);
            q.type = PerlLexer::Context::Quote;
            m_open = q;
            return -1;
        }
        // s, tr and y have one more part. With brackets the next part opens with a bracket of its
        // own, as in s{a} {b}g; with one delimiter, as in s/a/b/, the '/' that closed the first
        // part also opens the second, so reading just goes on.
        if (q.partsLeft > 0) {
            --q.partsLeft;
            q.depth = 0;
            if (q.open) {
                // s{...}{...}: the next part has brackets of its own, maybe after blanks.
                i = skipSpaces(i);
                // s{a} at the very end of a line: the Await state makes the next line look for the
                // second part's opening bracket first.
                if (i >= m_n) {
                    mark(from, m_n, q.kind);
                    q.type = PerlLexer::Context::Await;
                    m_open = q;
                    return -1;
                }
                q.open = m_line[i].unicode();
                q.close = closingOf(q.open);
                if (!q.close) {
                    q.close = q.open;
                    q.open = 0;
                }
                ++i;
            }
            continue;
        }
        // Modifiers such as the "gi" of s/a/b/gi are coloured with the construct.
        if (q.modifiers)
            while (i < m_n && m_line[i].isLetter())
                ++i;
        mark(from, i, q.kind);
        return i;
    }
}

PerlLexer::Context LineReader::resume(const PerlLexer::Context &open)
{
    // The open context kept its delimiters, depth and parts left, so reading goes on from column 0
    // as if the line had not broken.
    const int i = construct(0, 0, open);
    if (i < 0)
        return m_open;
    // A closed quote or pattern is a term, so a "/" right after it divides.
    m_termExpected = false;
    return code(i);
}

PerlLexer::Context LineReader::await(const PerlLexer::Context &open)
{
    const int i = skipSpaces(0);
    // A blank line keeps waiting: same state, nothing coloured.
    if (i >= m_n)
        return open;
    PerlLexer::Context q = open;
    q.open = m_line[i].unicode();
    q.close = closingOf(q.open);
    if (!q.close) {
        q.close = q.open;
        q.open = 0;
    }
    q.depth = 0;
    // The coloured stretch starts at the bracket itself, the body just after it.
    const int e = construct(i, i + 1, q);
    if (e < 0)
        return m_open;
    m_termExpected = false;
    return code(e);
}

// <<"EOF", <<'EOF', <<EOF and <<~EOF at i; returns the end of the marker, or
// -1 when it is no here-document (a left shift).
int LineReader::heredocEnd(int i)
{
    // k steps over "<<"; an optional '~' marks an indented here-document, whose terminator line is
    // compared with its blanks trimmed.
    int k = i + 2;
    bool indent = false;
    if (k < m_n && m_line[k] == u'~') {
        indent = true;
        ++k;
    }
    QStringView name;
    int end = -1;
    if (k < m_n && isIdentStart(m_line[k])) {
        end = identEnd(k);
        name = m_line.mid(k, end - k);
    } else {
        // Blanks are allowed only before a quoted name: << "EOF" is a here-document, "<< EOF" is
        // not; a quote with no partner on the line also gives -1.
        const int q = skipSpaces(k);
        if (q < m_n && (m_line[q] == u'"' || m_line[q] == u'\'')) {
            const int close = int(m_line.indexOf(m_line[q], q + 1));
            if (close > q) {
                name = m_line.mid(q + 1, close - q - 1);
                end = close + 1;
            }
        }
    }
    if (end < 0)
        return -1;
    // Each entry is marker, name, LF, in the order the here-documents appear; lexLine matches
    // later lines against the first entry and drops it once found.
    m_heredocs += QLatin1Char(indent ? '~' : ' ');
    m_heredocs += name;
    m_heredocs += QLatin1Char('\n');
    return end;
}

// q qq qw qx m qr s tr y followed by a delimiter: reads the construct.
bool LineReader::startQuoteOperator(int &i, int wordEnd, std::u16string_view word)
{
    int parts = 0;
    PerlKind kind = PerlKind::String;
    bool modifiers = false;
    if (word == u"q" || word == u"qq" || word == u"qw" || word == u"qx") {
    } else if (word == u"m" || word == u"qr") {
        kind = PerlKind::Regex;
        modifiers = true;
    } else if (word == u"s" || word == u"tr" || word == u"y") {
        kind = PerlKind::Regex;
        modifiers = true;
        parts = 1;
    } else {
        return false;
    }
    // -s FILE is a file test; $obj->s(...) a method.
    if (i > 0 && m_line[i - 1] == u'-')
        return false;
    const int d = skipSpaces(wordEnd);
    if (d >= m_n)
        return false;
    const char16_t c = m_line[d].unicode();
    // A word character cannot be a delimiter, and '#' only when it touches the word (q#...#):
    // after a blank it starts a comment.
    if (isWordChar(m_line[d]) || (c == u'#' && d != wordEnd))
        return false;
    // A hash key or a list item: q => 1, $h{s}, (y, ...).
    if (c == u',' || c == u';' || c == u')' || c == u'}' || (c == u'=' && d + 1 < m_n && m_line[d + 1] == u'>'))
        return false;
    PerlLexer::Context q;
    q.kind = kind;
    q.partsLeft = parts;
    q.modifiers = modifiers;
    // Brackets nest and close on their partner; any other delimiter closes on itself with open 0.
    q.close = closingOf(c);
    if (q.close) {
        q.open = c;
    } else {
        q.close = c;
    }
    // The stretch starts at the word, so "qw" or "s" is coloured with its body; i becomes where
    // code goes on, or -1 when the construct stays open.
    i = construct(i, d + 1, q);
    return true;
}

PerlLexer::Context LineReader::code(int i)
{
    // True only for the token right after "->", so in "$x->y" or "$obj->print" the word is a
    // method name, not a transliteration or a function.
    bool arrow = false;
    while (i < m_n) {
        const QChar c = m_line[i];
        const char16_t u = c.unicode();
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const bool afterArrow = arrow;
        arrow = false;
        if (u == u'#') {
            mark(i, m_n, PerlKind::Comment);
            break;
        }
        if (isIdentStart(c)) {
            const int e = identEnd(i);
            const QStringView w = m_line.mid(i, e - i);
            const std::u16string_view word(w.utf16(), size_t(w.size()));
            // Everything after these words is data, and here-documents begun earlier on the line
            // are dropped.
            if (word == u"__END__" || word == u"__DATA__") {
                mark(i, e, PerlKind::Keyword);
                mark(e, m_n, PerlKind::Data);
                PerlLexer::Context data;
                data.type = PerlLexer::Context::Data;
                m_heredocs.clear();
                return data;
            }
            const int next = skipSpaces(e);
            // A word before "=>" is a hash key: "q => 1" or "if => 2" is neither a quote nor a
            // keyword.
            const bool fatComma = next + 1 < m_n && m_line[next] == u'=' && m_line[next + 1] == u'>';
            if (!afterArrow && !fatComma) {
                int after = i;
                if (startQuoteOperator(after, e, word)) {
                    // The quote runs past the line; m_open holds the state to return.
                    if (after < 0)
                        return m_open;
                    i = after;
                    m_termExpected = false;
                    continue;
                }
            }
            if (afterArrow || fatComma) {
                m_termExpected = false;
            } else if (keywords().count(word)) {
                mark(i, e, PerlKind::Keyword);
                m_termExpected = true;
            } else if (functions().count(word)) {
                mark(i, e, PerlKind::Function);
                m_termExpected = !noArgumentFunctions().count(word);
            } else {
                m_termExpected = false;
            }
            i = e;
            continue;
        }
        // A leading '.' begins a number only where a term is expected, as in ".5"; elsewhere it is
        // concatenation.
        if (c.isDigit() || (u == u'.' && i + 1 < m_n && m_line[i + 1].isDigit() && m_termExpected)) {
            int e = i;
            // 0x and 0b run over all word characters, so "0xFF_ab" is one number.
            if (u == u'0' && i + 1 < m_n && (m_line[i + 1] == u'x' || m_line[i + 1] == u'X' || m_line[i + 1] == u'b' || m_line[i + 1] == u'B')) {
                e = i + 2;
                while (e < m_n && (isWordChar(m_line[e])))
                    ++e;
            } else {
                while (e < m_n && (m_line[e].isDigit() || m_line[e] == u'_'))
                    ++e;
                // A fraction needs a digit after the '.': in "1..5" the first number ends at "1".
                if (e + 1 < m_n && m_line[e] == u'.' && m_line[e + 1].isDigit()) {
                    ++e;
                    while (e < m_n && (m_line[e].isDigit() || m_line[e] == u'_'))
                        ++e;
                } else if (u == u'.') {
                    ++e;
                    while (e < m_n && m_line[e].isDigit())
                        ++e;
                }
                // An exponent is taken only when digits follow: "1e5" and "2E-3" are whole
                // numbers, while in "1ex" only "1" is.
                if (e < m_n && (m_line[e] == u'e' || m_line[e] == u'E')) {
                    int k = e + 1;
                    if (k < m_n && (m_line[k] == u'+' || m_line[k] == u'-'))
                        ++k;
                    if (k < m_n && m_line[k].isDigit()) {
                        e = k;
                        while (e < m_n && m_line[e].isDigit())
                            ++e;
                    }
                }
            }
            mark(i, e, PerlKind::Number);
            m_termExpected = false;
            i = e;
            continue;
        }
        // '%' and '&' are sigils only where a term is expected; after a term they are modulo and
        // bit-and. "&&" reaching this point is skipped as one operator.
        if (u == u'$' || u == u'@' || ((u == u'%' || u == u'&') && m_termExpected)) {
            if (u == u'&' && i + 1 < m_n && m_line[i + 1] == u'&') {
                i += 2;
                m_termExpected = true;
                continue;
            }
            const int e = variableEnd(i);
            if (e > i + 1) {
                mark(i, e, PerlKind::Variable);
                m_termExpected = false;
                i = e;
                continue;
            }
            // $ alone, or a sigil before a block: @{$ref}, %{...}.
            if (u == u'$' || (e < m_n && m_line[e] == u'{')) {
                mark(i, e, PerlKind::Variable);
                i = e;
                continue;
            }
        }
        if (u == u'"' || u == u'\'' || u == u'`') {
            // Quotes, backticks and '"' close on their own character with open 0, so they do not
            // nest.
            PerlLexer::Context q;
            q.close = u;
            const int e = construct(i, i + 1, q);
            if (e < 0)
                return m_open;
            m_termExpected = false;
            i = e;
            continue;
        }
        // Where an operator is expected "/" divides, as in "$a / $b".
        if (u == u'/' && m_termExpected) {
            PerlLexer::Context q;
            q.kind = PerlKind::Regex;
            q.close = u'/';
            q.modifiers = true;
            const int e = construct(i, i + 1, q);
            if (e < 0)
                return m_open;
            m_termExpected = false;
            i = e;
            continue;
        }
        // Where an operator is expected "<<" is a left shift; heredocEnd also gives -1 when no
        // marker follows.
        if (u == u'<' && i + 1 < m_n && m_line[i + 1] == u'<' && m_termExpected) {
            const int e = heredocEnd(i);
            if (e > 0) {
                mark(i, e, PerlKind::String);
                m_termExpected = false;
                i = e;
                continue;
            }
        }
        if (u == u'-' && i + 1 < m_n && m_line[i + 1] == u'>') {
            arrow = true;
            i += 2;
            m_termExpected = false;
            continue;
        }
        // Closing brackets end a term, so in "($a) / 2" the slash divides; any other operator or
        // punctuation expects a term next.
        m_termExpected = !(u == u')' || u == u']' || u == u'}');
        ++i;
    }
    PerlLexer::Context end;
    // Here-documents begun on this line take the lines that follow as their bodies.
    if (!m_heredocs.isEmpty()) {
        end.type = PerlLexer::Context::Heredoc;
        end.heredocs = m_heredocs;
    }
    return end;
}

} // namespace

PerlLexer::PerlLexer()
{
    // The fixed states first: code, POD, data, POD inside the data.
    for (Context::Type t : {Context::Code, Context::Pod, Context::Data, Context::DataPod}) {
        Context c;
        c.type = t;
        intern(c);
    }
}

int PerlLexer::intern(const Context &c)
{
    // Once stored, the fixed types skip the key; in the constructor m_contexts is still short, so
    // they go through the key path and get the first ids.
    if (c.type <= Context::DataPod)
        if (int(m_contexts.size()) > int(c.type))
            return int(c.type);
    // Deeply nested brackets are counted only so far; a state is never unbounded.
    const int depth = qMin(c.depth, 255);
    // The key holds every field, heredocs included, so contexts share an id exactly when all
    // fields match; states grow only with distinct open constructs.
    const QString key = QString::number(int(c.type)) + QLatin1Char('|') + QString::number(int(c.kind)) + QLatin1Char('|')
                        + QString::number(int(c.open)) + QLatin1Char('|') + QString::number(int(c.close))
                        + QLatin1Char('|') + QString::number(depth) + QLatin1Char('|')
                        + QString::number(c.partsLeft) + QLatin1Char('|') + QLatin1Char(c.modifiers ? '1' : '0')
                        + QLatin1Char('|') + c.heredocs;
    const auto it = m_ids.constFind(key);
    if (it != m_ids.constEnd())
        return *it;
    const int id = int(m_contexts.size());
    m_contexts.push_back(c);
    m_contexts.back().depth = depth;
    m_ids.insert(key, id);
    return id;
}

int PerlLexer::lexLine(QStringView line, int state, std::vector<PerlSpan> *spans)
{
    // A state this lexer never gave out, such as -1, counts as startState.
    if (state < 0 || state >= int(m_contexts.size()))
        state = startState;
    // Copied, not referenced: intern below may append to m_contexts and move its elements.
    const Context context = m_contexts[size_t(state)];
    const int n = int(line.size());
    auto whole = [&](PerlKind kind) {
        if (spans && n > 0)
            spans->push_back({0, n, kind});
    };
    switch (context.type) {
    case Context::Pod:
        whole(PerlKind::Pod);
        return isCut(line) ? int(Context::Code) : state;
    case Context::DataPod:
        whole(PerlKind::Pod);
        return isCut(line) ? int(Context::Data) : state;
    case Context::Data:
        if (startsPod(line)) {
            whole(PerlKind::Pod);
            // In the data section a "=cut" line alone stays data; any other POD line opens POD
            // that returns to data at its "=cut".
            return isCut(line) ? state : int(Context::DataPod);
        }
        whole(PerlKind::Data);
        return state;
    case Context::Heredoc: {
        whole(PerlKind::String);
        // The first pending entry: its indent marker, then the terminator up to its LF. With "
        // A\n~B\n" the body lasts until a line exactly "A"; then "~B\n" remains, and a line "  B"
        // ends it, since '~' compares the trimmed line.
        const qsizetype eol = context.heredocs.indexOf(QLatin1Char('\n'));
        const QStringView terminator = QStringView(context.heredocs).mid(1, eol - 1);
        const QStringView candidate = context.heredocs[0] == QLatin1Char('~') ? line.trimmed() : line;
        if (candidate != terminator)
            return state;
        Context rest;
        rest.heredocs = context.heredocs.mid(eol + 1);
        if (rest.heredocs.isEmpty())
            return int(Context::Code);
        rest.type = Context::Heredoc;
        return intern(rest);
    }
    case Context::Code:
        // POD starts only from code, never inside a quote or a here-document body.
        if (startsPod(line)) {
            whole(PerlKind::Pod);
            return isCut(line) ? state : int(Context::Pod);
        }
        return intern(LineReader(line, spans).code(0));
    case Context::Quote:
        return intern(LineReader(line, spans).resume(context));
    case Context::Await:
        return intern(LineReader(line, spans).await(context));
    }
    return startState;
}
