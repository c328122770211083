#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <vector>

// What a stretch of Perl is, for colouring.
enum class PerlKind : unsigned char { Keyword, Function, Variable, String, Number, Comment, Pod, Regex, Data };
constexpr int perlKindCount = 9;

struct PerlSpan
{
    int start;
    int length;
    PerlKind kind;
};

// Reads Perl one line at a time. What a line means can depend on the lines
// before it (POD, here-documents, strings and patterns over several lines,
// the data after __END__), so each line starts in the state the previous one
// ended in; states are small integers, the same for the same situation, so a
// caller can stop re-reading lines once a line ends as it did before.
class PerlLexer
{
public:
    PerlLexer();

    // The state of the first line of a script.
    static constexpr int startState = 0;

    // Reads one line (without its line break) that begins in `state`, adds its
    // coloured stretches to `spans` when given, and returns the state the next
    // line begins in.
    int lexLine(QStringView line, int state, std::vector<PerlSpan> *spans);

    // Every state so far is below this number.
    int stateCount() const { return int(m_contexts.size()); }

    // What lies open at a line's end, beyond plain code.
    struct Context
    {
        enum Type : unsigned char { Code, Pod, Data, DataPod, Quote, Await, Heredoc };
        Type type = Code;
        PerlKind kind = PerlKind::String; // of an open quote or pattern
        char16_t open = 0; // the opening bracket of a bracketed quote, else 0
        char16_t close = 0;
        int depth = 0; // brackets opened inside a bracketed quote
        int partsLeft = 0; // parts still to come after this one (s///, tr///)
        bool modifiers = false; // letters may follow the last part
        QString heredocs; // terminators still to come, each "~NAME\n" or " NAME\n"
    };

private:
    int intern(const Context &context);

    std::vector<Context> m_contexts;
    QHash<QString, int> m_ids;
};
