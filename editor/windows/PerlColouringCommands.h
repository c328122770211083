#pragma once

class MainWindow;
class PerlHighlighter;

// The Perl colouring of the main surface, or null before it is installed.
PerlHighlighter *perlHighlighter(MainWindow &form);

// colour1 (Colour Perl): a checked item, on unless the user turned it off in
// an earlier run.
void installPerlColouring(MainWindow &form);
