/*
 * Maps the characters of one laid-out line to the glyphs that draw them, by reading the shaped
 * items of Qt's private text engine. The constructor does all the work: it rebuilds the line's
 * runs from the items, compares them with the runs that Qt gives, and notes for each matched glyph
 * its run and place. The lookups then only read items_ and runs_, finding the item by item_of and
 * its glyphs by glyph_range. They don't check is_known_ themselves, so a caller asks is_known()
 * first.
 */
#include "platform/report/line_glyphs.h"

#include <QtGui/private/qtextengine_p.h>

#include <algorithm>

namespace pavex {

LineGlyphs::LineGlyphs(const QTextLayout& layout, int line) {
    const QTextLine text_line = layout.lineAt(line);
    runs_ = text_line.glyphRuns();
    QTextEngine* engine = layout.engine();
    // Every early return from here on leaves is_known_ false, with runs_ already filled, so runs()
    // can be used even then.
    if (engine == nullptr || engine->layoutData == nullptr || line < 0 || line >= engine->lines.size()) return;
    const QScriptLine& laid_out = engine->lines.at(line);
    const int line_end = laid_out.from + laid_out.length;
    const int from = text_line.textStart();
    const int to = from + text_line.textLength();
    if (laid_out.length == 0 || to <= from) return;
    const int first = engine->findItem(laid_out.from);
    const int last = engine->findItem(line_end - 1, first);
    if (first < 0 || last < first) return;
    const int count = last - first + 1;
    // The items are stored in the order of the text but drawn by their bidi levels: four items of
    // levels 0, 1, 1, 0 give visual 0, 2, 1, 3, the item to draw at each place from the left.
    std::vector<quint8> levels;
    for (int item = first; item <= last; ++item)
        levels.push_back(engine->layoutData->items.at(item).analysis.bidiLevel);
    std::vector<int> visual(static_cast<std::size_t>(count));
    QTextEngine::bidiReorder(count, levels.data(), visual.data());

    // The runs as the line makes them: the items from the left, each cut where its glyphs come from another font,
    // from its end on where it is written from the right; a glyph that isn't printed stands in none.
    items_.resize(static_cast<std::size_t>(count));
    std::vector<std::pair<std::size_t, std::vector<int>>> made;
    for (int place = 0; place < count; ++place) {
        const int number = first + visual[static_cast<std::size_t>(place)];
        QScriptItem& si = engine->layoutData->items[number];
        // The engine shapes items only when asked, and the clusters and glyphs read below exist
        // only after that.
        if (si.num_glyphs == 0) engine->shape(number);
        const int item_length = engine->length(number);
        Item& item = items_[static_cast<std::size_t>(number - first)];
        item.start = si.position;
        item.length = item_length;
        item.is_from_right = si.analysis.bidiLevel % 2 != 0;
        const unsigned short* clusters = engine->logClusters(&si);
        item.clusters.assign(clusters, clusters + item_length);
        // At -1 until a run is found to show the glyph, so tabs, embedded objects and unprinted
        // glyphs keep it and the lookups pass over them.
        item.glyphs.assign(static_cast<std::size_t>(si.num_glyphs), Glyph{-1, -1});
        if (si.analysis.flags >= QScriptAnalysis::TabOrObject) continue;
        // An item may begin on the line before or go on into the next: one of characters 5 to 14
        // on a line that starts at 10 counts here from 10 only.
        const int item_start = std::max(laid_out.from, si.position);
        const int item_end = std::min(line_end, si.position + item_length);
        if (from >= item_end || to <= item_start) continue;
        const auto [glyphs_start, glyphs_end] =
            glyph_range(item, std::max(item_start, from), std::min(item_end, to) - std::max(item_start, from));
        if (glyphs_end < glyphs_start) continue;
        const QGlyphLayout glyphs = engine->shapedGlyphs(&si);
        std::vector<std::pair<int, int>> parts;
        for (int glyph = glyphs_start; glyph <= glyphs_end;) {
            // The top byte of a glyph's number tells which font of a merged set it comes from. Top
            // bytes 0, 0, 1, 0 make the parts (0, 2), (2, 3) and (3, 4); written from the right,
            // the parts are taken in reverse, but the glyphs inside each keep their order.
            int end = glyph + 1;
            while (end <= glyphs_end && glyphs.glyphs[end] >> 24 == glyphs.glyphs[glyph] >> 24) ++end;
            parts.emplace_back(glyph, end);
            glyph = end;
        }
        if (item.is_from_right) std::ranges::reverse(parts);
        for (std::size_t part = 0; part < parts.size(); ++part) {
            std::vector<int> shown;
            for (int glyph = parts[part].first; glyph < parts[part].second; ++glyph) {
                if (!glyphs.attributes[glyph].dontPrint) shown.push_back(glyph);
            }
            // Qt leaves out the last run of an item where it shows no glyph.
            if (part + 1 == parts.size() && shown.empty()) continue;
            // An earlier part that shows no glyph goes in empty, so that the parts after it keep
            // the same index as their run in runs_.
            made.emplace_back(static_cast<std::size_t>(number - first), std::move(shown));
        }
    }
    if (made.size() != static_cast<std::size_t>(runs_.size())) return;
    for (std::size_t run = 0; run < made.size(); ++run) {
        const QList<quint32> shown = runs_[static_cast<qsizetype>(run)].glyphIndexes();
        const auto& [number, glyphs] = made[run];
        if (shown.size() != std::ssize(glyphs)) return;
        const QScriptItem& si = engine->layoutData->items.at(first + static_cast<int>(number));
        const QGlyphLayout laid = engine->shapedGlyphs(&si);
        for (std::size_t at = 0; at < glyphs.size(); ++at) {
            // The line's runs give the number without the font's byte, so only the lower 24 bits
            // are compared. A mismatch leaves the items partly filled, which is why is_known_ is
            // set only after the last run.
            if ((laid.glyphs[glyphs[at]] & 0xFFFFFF) != shown[static_cast<qsizetype>(at)]) return;
            items_[number].glyphs[static_cast<std::size_t>(glyphs[at])] = {static_cast<int>(run), static_cast<int>(at)};
        }
    }
    is_known_ = true;
}

const LineGlyphs::Item* LineGlyphs::item_of(qsizetype at) const {
    // Relies on items_ standing in the order of the text, not of the screen. With items starting
    // at 0, 5 and 9, position 7 finds the one at 9 and steps back to the one at 5; a position
    // before the first item or past the end of the one found gives null.
    const auto after = std::ranges::upper_bound(items_, at, {}, &Item::start);
    if (after == items_.begin()) return nullptr;
    const Item& item = *std::prev(after);
    return at < item.start + item.length ? &item : nullptr;
}

// Needs a length of at least 1 and a piece wholly inside the item, as both ends index its
// clusters; callers cut the piece first. Both glyphs returned are included.
std::pair<int, int> LineGlyphs::glyph_range(const Item& item, qsizetype from, qsizetype length) const {
    const auto relative_from = static_cast<std::size_t>(from - item.start);
    const auto relative_to = static_cast<std::size_t>(from + length - 1 - item.start);
    const int start = item.clusters[relative_from];
    int end = item.clusters[relative_to];
    const int next =
        relative_to + 1 < item.clusters.size() ? item.clusters[relative_to + 1] : static_cast<int>(item.glyphs.size());
    // A cluster may have several glyphs, and clusters gives only its first. With clusters 0, 1, 1,
    // 3 and four glyphs, characters 1 and 2 reach glyph 2, the one before the next cluster's 3.
    // Character 1 alone is followed by its own cluster, so next - 1 is 0 and the maximum keeps the
    // end at 1.
    end = std::max(end, next - 1);
    return {start, end};
}

std::vector<LineGlyphs::Glyph> LineGlyphs::of_character(qsizetype at, qsizetype size) const {
    std::vector<Glyph> found;
    const Item* item = item_of(at);
    if (item == nullptr || item->glyphs.empty()) return found;
    // The size is cut at the item's end, since glyph_range reads the clusters of one item only.
    const auto [start, end] = glyph_range(*item, at, std::min(size, item->start + item->length - at));
    for (int glyph = start; glyph <= end; ++glyph) {
        const Glyph& place = item->glyphs[static_cast<std::size_t>(glyph)];
        if (place.run >= 0) found.push_back(place);
    }
    return found;
}

bool LineGlyphs::is_from_right(qsizetype at) const {
    const Item* item = item_of(at);
    return item != nullptr && item->is_from_right;
}

// Gathers the places item by item in the order of the text, but returns the runs in the order of
// the line; a piece that crosses several items draws on each of them.
QList<QGlyphRun> LineGlyphs::of_piece(qsizetype from, qsizetype length) const {
    // Of each run, the places of its glyphs that the piece's clusters hold.
    std::vector<std::vector<int>> kept(static_cast<std::size_t>(runs_.size()));
    for (const Item& item : items_) {
        const qsizetype start = std::max(from, item.start);
        const qsizetype end = std::min(from + length, item.start + item.length);
        if (start >= end || item.glyphs.empty()) continue;
        const auto [first, last] = glyph_range(item, start, end - start);
        for (int glyph = first; glyph <= last; ++glyph) {
            const Glyph& place = item.glyphs[static_cast<std::size_t>(glyph)];
            if (place.run >= 0) kept[static_cast<std::size_t>(place.run)].push_back(place.at);
        }
    }
    QList<QGlyphRun> runs;
    for (qsizetype run = 0; run < runs_.size(); ++run) {
        std::vector<int>& places = kept[static_cast<std::size_t>(run)];
        if (places.empty()) continue;
        std::ranges::sort(places);
        const QList<quint32> all_glyphs = runs_[run].glyphIndexes();
        const QList<QPointF> all_positions = runs_[run].positions();
        QList<quint32> glyphs;
        QList<QPointF> positions;
        for (const int at : places) {
            glyphs.push_back(all_glyphs[at]);
            positions.push_back(all_positions[at]);
        }
        // A copy keeps the run's font and other settings. The positions are taken unchanged, so
        // the piece stands where it stood in the whole line.
        QGlyphRun piece = runs_[run];
        piece.setGlyphIndexes(glyphs);
        piece.setPositions(positions);
        runs.push_back(piece);
    }
    return runs;
}

}  // namespace pavex
