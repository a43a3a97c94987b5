#pragma once

#include <QGlyphRun>
#include <QList>
#include <QTextLayout>
#include <vector>

namespace pavex {

/// The glyphs of one line of a layout, each with the characters that its cluster was shaped from, found in one pass
/// over the line however long it is. `QTextLine::glyphRuns` goes through every item of a line each time that it is
/// asked for a piece, so that asking a long line for each character in turn would take time that grows with the
/// square of its length. These are read off the layout's items, and the runs that they make checked glyph for glyph
/// against those that the line gives; where they differ, the line isn't known and is to be asked itself.
class LineGlyphs {
public:
    LineGlyphs(const QTextLayout& layout, int line);

    bool is_known() const { return is_known_; }

    /// The line's runs, as `QTextLine::glyphRuns()` gives them.
    const QList<QGlyphRun>& runs() const { return runs_; }

    /// A glyph of the line: its run among `runs()`, and its place in the run.
    struct Glyph {
        int run;
        int at;
    };

    /// The glyphs that `QTextLine::glyphRuns(at, size)` gives for the character at `at`, `size` units: those of
    /// its cluster.
    std::vector<Glyph> of_character(qsizetype at, qsizetype size) const;

    /// Whether the character at `at` stands in a piece of the line written from the right.
    bool is_from_right(qsizetype at) const;

    /// The runs that `QTextLine::glyphRuns(from, length)` gives for a piece of the line, without the runs that hold
    /// no glyph: the line's runs cut to the glyphs of the piece's clusters.
    QList<QGlyphRun> of_piece(qsizetype from, qsizetype length) const;

private:
    /// An item of the line: where its characters start in the text, how many it has and how many it stands for in
    /// the line, whether it is written from the right, its glyph for each character, and where each glyph stands
    /// among the runs, or at -1 where the runs don't show it.
    struct Item {
        qsizetype start;
        qsizetype length;
        bool is_from_right;
        std::vector<int> clusters;
        std::vector<Glyph> glyphs;
    };

    const Item* item_of(qsizetype at) const;
    /// The glyphs of an item that the characters from `from`, `length` of them, are drawn with, from the first to the
    /// last, as the line gives them.
    std::pair<int, int> glyph_range(const Item& item, qsizetype from, qsizetype length) const;

    QList<QGlyphRun> runs_;
    std::vector<Item> items_;
    bool is_known_ = false;
};

}  // namespace pavex
