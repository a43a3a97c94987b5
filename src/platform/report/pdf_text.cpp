#include "platform/report/pdf_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/report/code_point.h"
#include "platform/report/line_glyphs.h"
#include "platform/report/pdf_module.h"
#include "platform/report/reading_order.h"

namespace pavex {
namespace {

/// The unified ideographs of the CJK radicals supplement, from Unicode 14's character data (Perl's Unicode::UCD).
constexpr std::array<std::pair<char32_t, char32_t>, 114> supplement_ideographs{{
    {0x2E81, 0x5382},  {0x2E82, 0x4E5B}, {0x2E83, 0x4E5A},  {0x2E84, 0x4E59},  {0x2E85, 0x4EBB},  {0x2E86, 0x5182},
    {0x2E87, 0x20628}, {0x2E88, 0x5200}, {0x2E89, 0x5202},  {0x2E8A, 0x535C},  {0x2E8B, 0x353E},  {0x2E8C, 0x5C0F},
    {0x2E8D, 0x5C0F},  {0x2E8E, 0x5140}, {0x2E8F, 0x5C23},  {0x2E90, 0x5C22},  {0x2E91, 0x21BC2}, {0x2E92, 0x5DF3},
    {0x2E93, 0x5E7A},  {0x2E94, 0x5F51}, {0x2E95, 0x5F50},  {0x2E96, 0x5FC4},  {0x2E97, 0x5FC3},  {0x2E98, 0x624C},
    {0x2E99, 0x6535},  {0x2E9B, 0x65E1}, {0x2E9C, 0x65E5},  {0x2E9D, 0x6708},  {0x2E9E, 0x6B7A},  {0x2E9F, 0x6BCD},
    {0x2EA0, 0x6C11},  {0x2EA1, 0x6C35}, {0x2EA2, 0x6C3A},  {0x2EA3, 0x706C},  {0x2EA4, 0x722B},  {0x2EA5, 0x722B},
    {0x2EA6, 0x4E2C},  {0x2EA7, 0x725B}, {0x2EA8, 0x72AD},  {0x2EA9, 0x738B},  {0x2EAA, 0x24D14}, {0x2EAB, 0x76EE},
    {0x2EAC, 0x793A},  {0x2EAD, 0x793B}, {0x2EAE, 0x25AD7}, {0x2EAF, 0x7CF9},  {0x2EB0, 0x7E9F},  {0x2EB1, 0x7F53},
    {0x2EB2, 0x7F52},  {0x2EB3, 0x34C1}, {0x2EB4, 0x5197},  {0x2EB5, 0x2626B}, {0x2EB6, 0x7F8A},  {0x2EB7, 0x2634C},
    {0x2EB8, 0x2634B}, {0x2EB9, 0x8002}, {0x2EBA, 0x8080},  {0x2EBB, 0x807F},  {0x2EBC, 0x8089},  {0x2EBD, 0x26951},
    {0x2EBE, 0x8279},  {0x2EBF, 0x8279}, {0x2EC0, 0x8279},  {0x2EC1, 0x864E},  {0x2EC2, 0x8864},  {0x2EC3, 0x8980},
    {0x2EC4, 0x897F},  {0x2EC5, 0x89C1}, {0x2EC6, 0x89D2},  {0x2EC7, 0x278B2}, {0x2EC8, 0x8BA0},  {0x2EC9, 0x8D1D},
    {0x2ECA, 0x27FB7}, {0x2ECB, 0x8F66}, {0x2ECC, 0x8FB6},  {0x2ECD, 0x8FB6},  {0x2ECE, 0x8FB6},  {0x2ECF, 0x9091},
    {0x2ED0, 0x9485},  {0x2ED1, 0x9577}, {0x2ED2, 0x9578},  {0x2ED3, 0x957F},  {0x2ED4, 0x95E8},  {0x2ED5, 0x28E0F},
    {0x2ED6, 0x961D},  {0x2ED7, 0x96E8}, {0x2ED8, 0x9752},  {0x2ED9, 0x97E6},  {0x2EDA, 0x9875},  {0x2EDB, 0x98CE},
    {0x2EDC, 0x98DE},  {0x2EDD, 0x98DF}, {0x2EDE, 0x2967F}, {0x2EDF, 0x98E0},  {0x2EE0, 0x9963},  {0x2EE1, 0x29810},
    {0x2EE2, 0x9A6C},  {0x2EE3, 0x9AA8}, {0x2EE4, 0x9B3C},  {0x2EE5, 0x9C7C},  {0x2EE6, 0x9E1F},  {0x2EE7, 0x5364},
    {0x2EE8, 0x9EA6},  {0x2EE9, 0x9EC4}, {0x2EEA, 0x9EFE},  {0x2EEB, 0x6589},  {0x2EEC, 0x9F50},  {0x2EED, 0x6B6F},
    {0x2EEE, 0x9F7F},  {0x2EEF, 0x7ADC}, {0x2EF0, 0x9F99},  {0x2EF1, 0x9F9C},  {0x2EF2, 0x4E80},  {0x2EF3, 0x9F9F},
}};

using GlyphTexts = std::map<int, QString>;

QByteArray hex_of(const QString& text) {
    QByteArray hex;
    for (const QChar unit : text) hex += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

std::string to_unicode_map(const GlyphTexts& entries) {
    QByteArray cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A block holds at most 100 entries.
    constexpr std::ptrdiff_t block = 100;
    for (auto entry = entries.begin(); entry != entries.end();) {
        const auto end = std::next(entry, std::min(block, std::distance(entry, entries.end())));
        cmap += QByteArray::number(std::distance(entry, end)) + " beginbfchar\n";
        for (; entry != end; ++entry) {
            cmap += '<' + hex_of(QString(QChar(entry->first))) + "> <" + hex_of(entry->second) + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap.toStdString();
}

/// The text of one character. QString::fromUcs4 would drop a U+FEFF, as a byte order mark.
QString text_of(char32_t character) {
    return QStringView(QChar::fromUcs4(character)).toString();
}

/// What a glyph reads as that Qt gave a character of compatibility: a radical its ideograph, a Latin ligature such as
/// "ﬃ" its letters. Any other character is itself.
QString plain_form(char32_t character) {
    if (character >= 0xFB00 && character <= 0xFB06) return QChar::decomposition(character);
    const char32_t ideograph = unified_ideograph(character);
    return text_of(ideograph);
}

/// The text that a glyph reads as by Qt's own map, put right where Qt gave a character of compatibility: names hold
/// the ideographs, and a radical rarely, unless it came by mistake from a text copied out of a PDF. `drawn` tells of a
/// character whether it was drawn.
QString plain_text_of(const QString& text, const std::vector<bool>& drawn) {
    if (text.size() != 1) return text;
    // Glyph 0, which the font draws for no character, is given U+0000, and a blank glyph the first character that the
    // font draws with it, a control character such as a tab.
    if (text.front() == QChar(0)) return {};
    if (text.front().category() == QChar::Other_Control) return QString(' ');
    const char32_t compatible = text.front().unicode();
    const QString plain = plain_form(compatible);
    if (plain == text || !drawn[compatible]) return plain;
    const QList<uint> plain_characters = plain.toUcs4();
    const bool is_plain_drawn =
        std::ranges::all_of(plain_characters, [&](uint c) { return c < drawn.size() && drawn[c]; });
    return is_plain_drawn ? plain : text;
}

bool is_line_end_or_tab(QChar unit) {
    return unit == '\n' || unit == '\r' || unit == '\t';
}

/// The text with blanks for the units that `is_break` tells of; most texts have none, and are not copied.
QString blanked(const QString& text, bool (*is_break)(QChar)) {
    if (std::ranges::none_of(text, is_break)) return text;
    QString blanked = text;
    std::ranges::replace_if(blanked, is_break, QChar(' '));
    return blanked;
}

/// A text with its line ends and tabs as blanks, as it is drawn and kept; the separators of lines and paragraphs stay.
QString without_breaks(const QString& text) {
    return blanked(text, is_line_end_or_tab);
}

/// The glyph runs of the line numbered `number` of a layout in the order typed, where the layout gives them in
/// another: it gives a line's runs in the order that they stand in, from the left, so that a piece written from the
/// right and the digits or Latin letters beside it would be shown in the PDF, and read by readers that take its text
/// in the order shown, in the other order than typed, as "123 علي" for "علي 123". Each piece of the line in one
/// direction gives its runs in turn, those of a piece written from the right from its right end on; the glyphs stand
/// where the layout puts them, so that the line looks the same. None where the layout's order is the order typed, as
/// in a line in one direction from the left. `runs` are the line's runs as the layout gives them.
std::optional<QList<QGlyphRun>> runs_in_typed_order(const QTextLayout& layout, int number,
                                                    const QList<QGlyphRun>& runs) {
    const QTextLine line = layout.lineAt(number);
    if (runs.size() < 2 || std::ranges::none_of(runs, &QGlyphRun::isRightToLeft)) return std::nullopt;
    const LineGlyphs glyphs(layout, number);
    // The direction of a character's glyphs, where it has any.
    const auto direction_of = [&](qsizetype at, qsizetype size) -> std::optional<bool> {
        if (glyphs.is_known()) {
            if (glyphs.of_character(at, size).empty()) return std::nullopt;
            return glyphs.is_from_right(at);
        }
        const QList<QGlyphRun> own = line.glyphRuns(static_cast<int>(at), static_cast<int>(size));
        if (own.isEmpty()) return std::nullopt;
        return own.front().isRightToLeft();
    };
    const QStringView text = QStringView(layout.text()).first(line.textStart() + line.textLength());
    QList<QGlyphRun> typed;
    qsizetype glyph_count = 0;
    const auto add_piece = [&](qsizetype start, qsizetype end, bool is_from_right) {
        QList<QGlyphRun> piece = glyphs.is_known()
                                     ? glyphs.of_piece(start, end - start)
                                     : line.glyphRuns(static_cast<int>(start), static_cast<int>(end - start));
        if (is_from_right) std::ranges::reverse(piece);
        for (const QGlyphRun& run : piece) glyph_count += run.glyphIndexes().size();
        typed += piece;
    };
    qsizetype piece_start = line.textStart();
    std::optional<bool> is_from_right;
    for (qsizetype at = piece_start; at < text.size();) {
        const qsizetype size = code_point_at(text, at).size;
        const std::optional<bool> direction = direction_of(at, size);
        // A character without glyphs of its own, as one inside a ligature, goes with the piece that it stands in.
        if (direction && is_from_right != direction) {
            if (is_from_right.has_value()) add_piece(piece_start, at, *is_from_right);
            piece_start = at;
            is_from_right = direction;
        }
        at += size;
    }
    add_piece(piece_start, text.size(), is_from_right.value_or(false));
    // The pieces hold each glyph of the line once, unless a cluster were split between two; the line is then shown as
    // laid out.
    qsizetype line_glyphs = 0;
    for (const QGlyphRun& run : runs) line_glyphs += run.glyphIndexes().size();
    if (glyph_count != line_glyphs) return std::nullopt;
    return typed;
}

/// Of each line of a laid-out text, its glyph runs in the order typed, where the layout gives them in another.
using TypedRuns = std::vector<std::optional<QList<QGlyphRun>>>;

/// A text laid out on one line and placed in a box: vertically centred, horizontally as aligned, and not clipped.
class LaidOutText {
public:
    /// `leading` is that of the painter's font.
    LaidOutText(const QPainter& painter, qreal leading, const QString& text, Qt::Alignment alignment, const QRectF& box)
        : layout_(text, painter.font()), alignment_(visual_alignment(alignment, painter.layoutDirection())), box_(box) {
        QTextOption option;
        option.setTextDirection(painter.layoutDirection());
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        // Each line starts on a whole pixel below the one before it, a leading apart.
        qreal height = -leading;
        qreal width = 0;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(0x01000000);
            height = std::ceil(height + leading);
            line.setPosition(QPointF(0, height));
            height += line.ascent() + line.descent();
            width = std::max(width, line.naturalTextWidth());
        }
        layout_.endLayout();
        size_ = {width, height};
        top_ = (box.height() - height) / 2;
    }

    const QTextLayout& layout() const { return layout_; }
    QRectF bounds() const { return {QPointF(box_.x() + left_of(size_.width()), box_.y() + top_), size_}; }
    /// Where the layout's origin stands when the line numbered `number` is drawn.
    QPointF origin_of(int number) const {
        return {box_.x() + left_of(layout_.lineAt(number).horizontalAdvance()), box_.y() + top_};
    }

    /// Draws the text, the runs of its lines where `typed` has them in the order typed.
    void draw(QPainter& painter, const TypedRuns& typed) const {
        for (int number = 0; number < layout_.lineCount(); ++number) {
            const auto line = static_cast<std::size_t>(number);
            if (line >= typed.size() || !typed[line]) {
                layout_.lineAt(number).draw(&painter, origin_of(number));
                continue;
            }
            for (const QGlyphRun& run : *typed[line]) painter.drawGlyphRun(origin_of(number), run);
        }
    }

private:
    qreal left_of(qreal width) const {
        if (alignment_ & Qt::AlignRight) return box_.width() - width;
        return alignment_ & Qt::AlignHCenter ? (box_.width() - width) / 2 : 0;
    }

    QTextLayout layout_;
    Qt::Alignment alignment_;
    QRectF box_;
    QSizeF size_;
    qreal top_ = 0;
};

/// Characters that a glyph stands for: a piece of a pool of the texts' characters. A piece of none stands for none.
struct Characters {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

/// A glyph of a drawn text, and where it stands in the text's layout.
struct DrawnGlyph {
    quint32 index;
    float x;
    float y;
    Characters named;    ///< that the glyph names, which its entry in the font's map is to give where most places do
    Characters reading;  ///< that its place reads as, where it isn't `named`, or `reads_nothing`
    bool joins;          ///< whether its place's text is carried in one span with that of the glyph shown before it
};

/// A piece of a drawn text that one font draws, which the PDF shows as a text object of its own: glyphs in a row of
/// all the texts' glyphs.
struct DrawnRun {
    std::uint32_t face;
    std::uint32_t first_glyph;
    std::uint32_t glyph_count;
};

/// The runs of a drawn text that the PDF shows: runs in a row of all the texts' runs.
struct DrawnText {
    std::uint32_t first_run = 0;
    std::uint32_t run_count = 0;
    /// False where the text's place can't be told from where it is drawn: it takes more than one line, which a text
    /// laid out with its breaks as blanks never does.
    bool is_placed = true;
};

/// A text drawn on a page: where its layout's glyphs stand on the page, in points of the page's default space, is
/// (`scale_x` x + `x`, `scale_y` y + `y`).
struct Drawing {
    std::uint32_t text;
    float scale_x;
    float scale_y;
    float x;
    float y;
};

/// A list of things for each page, in which pages whose lists are alike, as the copies of a sheet are, share one.
template <typename Item>
class PageLists {
public:
    /// The list of the page at hand, which is the next one.
    std::vector<Item>& at_hand() { return at_hand_; }

    /// Ends the list of the page at hand, and starts the next page's.
    void end_page() {
        const std::size_t hash = qHashBits(at_hand_.data(), at_hand_.size() * sizeof(Item));
        const auto [first, last] = by_hash_.equal_range(hash);
        const auto same = std::find_if(first, last, [&](const auto& known) {
            const std::vector<Item>& list = lists_[known.second];
            return list.size() == at_hand_.size() &&
                   std::memcmp(list.data(), at_hand_.data(), list.size() * sizeof(Item)) == 0;
        });
        if (same != last) {
            pages_.push_back(same->second);
        } else {
            pages_.push_back(static_cast<std::uint32_t>(lists_.size()));
            by_hash_.emplace(hash, pages_.back());
            lists_.push_back(at_hand_);
            lists_.back().shrink_to_fit();
        }
        at_hand_.clear();
    }

    std::size_t page_count() const { return pages_.size(); }
    /// The number of the list that the page numbered `page` has, the same for pages whose lists are alike.
    std::uint32_t list_of(std::size_t page) const { return pages_[page]; }
    const std::vector<Item>& list(std::uint32_t number) const { return lists_[number]; }

private:
    std::vector<std::vector<Item>> lists_;
    std::unordered_multimap<std::size_t, std::uint32_t> by_hash_;
    std::vector<std::uint32_t> pages_;
    std::vector<Item> at_hand_;
};

/// Whether a glyph run's font is one that a PDF embeds. Qt draws a character that no font has with a box of its own
/// making, which is no font: a PDF shows it as lines, not as text.
bool is_real(const QRawFont& font) {
    return font.isValid() && !font.fontTable("head").isEmpty();
}

/// Whether the character at `at` of `text` is a mark that is not seen by itself: a selector of a variant, a mark of
/// direction, a joiner or a soft hyphen, which the layout draws, if at all, with a blank glyph of no width.
bool is_unseen(QStringView text, qsizetype at) {
    const char32_t character = code_point_at(text, at).value;
    if ((character >= 0xFE00 && character <= 0xFE0F) || (character >= 0xE0100 && character <= 0xE01EF) ||
        (character >= 0x180B && character <= 0x180D)) {
        return true;
    }
    return QChar::category(character) == QChar::Other_Format;
}

/// The text without its unseen marks where `is_dropped` tells of a mark.
QString without_unseen(const QString& text, const std::function<bool(QStringView mark)>& is_dropped) {
    QString kept;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype size = code_point_at(text, at).size;
        const QStringView character = QStringView(text).sliced(at, size);
        if (!is_unseen(text, at) || !is_dropped(character)) kept += character;
        at += size;
    }
    return kept;
}

/// What a glyph of a line reads as: the characters that it names, and the text that its place reads as, which is
/// the same unless the line's glyphs, read in the order that the PDF shows them, would give the characters in another
/// order than typed, or it names nothing where it draws something.
struct GlyphText {
    Characters named;
    Characters reading;
    /// Whether its place's text is carried in one span with that of the glyph shown before it: a reader spreads the
    /// text of a span over its glyphs, and puts a blank where a glyph reads as nothing between others.
    bool joins = false;
};

/// The reading of a place that reads as nothing, not even as a blank.
constexpr Characters reads_nothing{UINT32_MAX, 0};

/// The naming of the glyphs of one line with the characters of its text, pass by pass. The glyphs that the layout
/// draws for a cluster of characters each name the character whose glyph it is in its font; of the characters that
/// are left, the marks are named by the other glyphs of marks, and the rest by the first other glyph, drawn for
/// several characters at once or in a form of its own, or else by a glyph of the cluster that names a character. A
/// mark that is not seen by itself joins the character before it. Glyph 0, which the font has for no character, names
/// nothing. A glyph names its characters in the order typed.
class LineNaming {
public:
    /// `layout` holds the line; `text` is laid out as the layout's text, character for character. The characters are
    /// added to `pool`, where the names point.
    LineNaming(const QTextLayout& layout, const QTextLine& line, const QString& text, const QList<QGlyphRun>& runs,
               QString& pool)
        : layout_(layout),
          line_(line),
          text_(text),
          runs_(runs),
          pool_(pool),
          start_(line.textStart()),
          end_(start_ + line.textLength()) {
        // The line's characters stand in the pool as in the text.
        pooled_ = static_cast<std::uint32_t>(pool.size() - start_);
        pool += QStringView(text).sliced(start_, end_ - start_);
    }

    /// The names of most texts, which are a glyph for each character from the font's own map, in one run; none where
    /// the line isn't such.
    std::optional<std::vector<GlyphText>> one_glyph_each() const {
        if (runs_.size() != 1 || runs_.front().isRightToLeft()) return std::nullopt;
        // Letters from the right made to stand from the left read turned around.
        if (holds_right_to_left(QStringView(text_).sliced(start_, end_ - start_))) return std::nullopt;
        const QList<quint32> glyphs = runs_.front().glyphIndexes();
        if (glyphs != runs_.front().rawFont().glyphIndexesForString(layout_.text().sliced(start_, end_ - start_))) {
            return std::nullopt;
        }
        std::vector<GlyphText> one_each;
        for (qsizetype at = start_; at < end_; at += size_at(at)) {
            const Characters named = glyphs.value(std::ssize(one_each)) == 0 ? Characters{} : piece_of(at, size_at(at));
            one_each.push_back({named, named});
        }
        if (std::ssize(one_each) != glyphs.size()) return std::nullopt;
        return one_each;
    }

    /// Finds which characters each glyph was drawn for, by where they stand in the text: the layout gives the glyphs
    /// of the cluster that a character belongs to.
    void find_drawn_characters() {
        glyph_numbers_.resize(static_cast<std::size_t>(runs_.size()));
        for (qsizetype run = 0; run < runs_.size(); ++run) {
            const QList<QPointF> advances = runs_[run].rawFont().advancesForGlyphIndexes(runs_[run].glyphIndexes());
            for (qsizetype at = 0; at < runs_[run].glyphIndexes().size(); ++at) {
                glyph_numbers_[run].push_back(std::ssize(glyphs_));
                glyphs_.push_back({run, at});
                glyphs_.back().is_mark = at < advances.size() && advances[at].x() == 0;
            }
        }
        place_glyphs();
        // Qt places the glyphs of a part of a line after a soft hyphen as though it took a hyphen's room, which it
        // takes only where the line breaks after it: they are found in the line laid out without soft hyphens, where
        // its glyphs stand alike. A glyph that only the line with them has, as where a soft hyphen stands inside a
        // ligature, names nothing.
        QTextLayout without_soft_hyphens;
        std::vector<qsizetype> place_without(static_cast<std::size_t>(end_) + 1);
        const QString laid_out = layout_.text();
        for (qsizetype at = 0, place = 0; at <= end_; ++at) {
            place_without[static_cast<std::size_t>(at)] = place;
            place += at < end_ && laid_out.at(at) != QChar::SoftHyphen;
        }
        const QTextLine* found_in = &line_;
        QTextLine line_without;
        if (place_without.back() != end_) {
            without_soft_hyphens.setText(QString(laid_out).remove(QChar::SoftHyphen));
            without_soft_hyphens.setFont(layout_.font());
            without_soft_hyphens.setTextOption(layout_.textOption());
            without_soft_hyphens.beginLayout();
            line_without = without_soft_hyphens.createLine();
            line_without.setLineWidth(line_.width());
            line_without.setPosition(line_.position());
            without_soft_hyphens.endLayout();
            if (start_ == 0 && without_soft_hyphens.lineCount() == 1) {
                found_in = &line_without;
            } else {
                for (qsizetype at = 0; at <= end_; ++at) place_without[static_cast<std::size_t>(at)] = at;
            }
        }
        const LineGlyphs drawn(found_in == &line_ ? layout_ : without_soft_hyphens, found_in->lineNumber());
        std::vector<std::ptrdiff_t> drawn_fonts;
        for (const QGlyphRun& run : drawn.runs()) drawn_fonts.push_back(font_number(run.rawFont()));
        for (qsizetype at = start_; at < end_; at += size_at(at)) {
            const qsizetype place = place_without[static_cast<std::size_t>(at)];
            const qsizetype size = place_without[static_cast<std::size_t>(at + size_at(at))] - place;
            if (size == 0) continue;
            if (drawn.is_known()) {
                for (const LineGlyphs::Glyph& glyph : drawn.of_character(place, size)) {
                    const QGlyphRun& run = drawn.runs()[glyph.run];
                    note_drawn_for(drawn_fonts[static_cast<std::size_t>(glyph.run)], run.glyphIndexes()[glyph.at],
                                   run.positions()[glyph.at], at);
                }
                continue;
            }
            for (const QGlyphRun& part : found_in->glyphRuns(static_cast<int>(place), static_cast<int>(size))) {
                const std::ptrdiff_t font = font_number(part.rawFont());
                const QList<quint32> part_glyphs = part.glyphIndexes();
                const QList<QPointF> part_positions = part.positions();
                for (qsizetype other = 0; other < part_glyphs.size() && other < part_positions.size(); ++other) {
                    note_drawn_for(font, part_glyphs[other], part_positions[other], at);
                }
            }
        }
    }

    /// Names the glyphs of each cluster in turn.
    void name_clusters() {
        const std::vector<qsizetype> reach = cluster_reach();
        std::vector<std::size_t> order(glyphs_.size());
        for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
            return glyphs_[left].first < glyphs_[right].first;
        });
        std::size_t next_glyph = 0;
        for (qsizetype cluster = start_; cluster < end_;) {
            qsizetype cluster_stop = cluster + size_at(cluster);
            for (qsizetype at = cluster; at < cluster_stop; at += size_at(at)) {
                cluster_stop = std::max(cluster_stop, reach[static_cast<std::size_t>(at - start_)]);
            }
            std::vector<Glyph*> drawn;
            while (next_glyph < order.size() && glyphs_[order[next_glyph]].first < 0) ++next_glyph;
            while (next_glyph < order.size() && glyphs_[order[next_glyph]].first < cluster_stop) {
                drawn.push_back(&glyphs_[order[next_glyph++]]);
            }
            name_cluster(cluster, cluster_stop, drawn);
            cluster = cluster_stop;
        }
    }

    /// The texts of the glyphs of each run. Where the PDF's glyphs of a piece of the line, read in the order shown,
    /// would give its characters in another order than typed, and not one that Unicode holds for the same, they read
    /// as the piece's characters in the order typed, each glyph as many as it names: a pre-base vowel sign is shown
    /// before its consonant, and a reph after it. Readers that take each glyph's text where it stands then find the
    /// characters in the order typed beside each other. A glyph that draws something and names nothing, as the second
    /// part of a vowel sign drawn in two, reads as nothing. A line that `carry_in_one_span` carries reads as it says.
    std::vector<std::vector<GlyphText>> texts() {
        std::vector<std::vector<GlyphText>> texts(static_cast<std::size_t>(runs_.size()));
        for (qsizetype run = 0; run < runs_.size(); ++run) {
            for (const qsizetype number : glyph_numbers_[run]) {
                Glyph& glyph = glyphs_[static_cast<std::size_t>(number)];
                std::ranges::sort(glyph.named);
                const Characters named = pooled_piece(glyph.named);
                texts[run].push_back({named, named});
            }
        }
        if (carry_in_one_span(texts)) return texts;
        const auto text_at = [&](const Glyph* glyph) -> GlyphText& {
            return texts[static_cast<std::size_t>(glyph->run)][static_cast<std::size_t>(glyph->at)];
        };
        const auto reads_nothing_where_drawn = [&](const Glyph* glyph) {
            return glyph->named.empty() && index_of(*glyph) != 0 &&
                   !runs_[glyph->run].rawFont().pathForGlyph(index_of(*glyph)).isEmpty();
        };
        // The PDF shows each run's glyphs in their order, and the runs in the order typed. Pieces are found within a
        // run: readers that go by where glyphs stand put the runs of a line in both directions in an order of their
        // own, and texts that read as another run's characters would read wrong there.
        for (qsizetype run = 0; run < runs_.size(); ++run) {
            if (!is_real(runs_[run].rawFont())) continue;
            std::vector<const Glyph*> shown;
            std::vector<qsizetype> typed;
            for (const qsizetype number : glyph_numbers_[run]) {
                shown.push_back(&glyphs_[static_cast<std::size_t>(number)]);
                typed.insert(typed.end(), shown.back()->named.begin(), shown.back()->named.end());
            }
            std::ranges::sort(typed);
            // A piece ends where the characters that its glyphs name, and those before it, are the first ones typed,
            // and takes the glyphs after it that draw something and name nothing.
            std::size_t piece = 0;
            qsizetype last_named = -1;
            std::size_t named_count = 0;
            for (std::size_t at = 0; at < shown.size(); ++at) {
                for (const qsizetype character : shown[at]->named) {
                    last_named = std::max(last_named, character);
                    ++named_count;
                }
                if (named_count > 0 && typed[named_count - 1] != last_named) continue;
                if (at + 1 < shown.size() && reads_nothing_where_drawn(shown[at + 1])) continue;
                const std::span<const Glyph* const> glyphs = std::span(shown).subspan(piece, at + 1 - piece);
                const bool is_reordered = read_in_order(glyphs, text_at);
                const bool has_nameless = std::ranges::any_of(glyphs.subspan(1), reads_nothing_where_drawn);
                for (const Glyph* glyph : glyphs.subspan(1)) {
                    if (reads_nothing_where_drawn(glyph)) text_at(glyph).reading = reads_nothing;
                    text_at(glyph).joins = is_reordered || has_nameless;
                }
                piece = at + 1;
            }
            if (!shown.empty() && reads_nothing_where_drawn(shown.front())) {
                text_at(shown.front()).reading = reads_nothing;
            }
        }
        return texts;
    }

private:
    /// Where the line holds a piece written from the right, or letters from the right made to stand from the left, its
    /// whole text is carried by the first glyph that the PDF shows, in one span with the rest of its run, and the
    /// line's other glyphs read as nothing. pdftotext takes a word as the glyphs that follow each other from the left:
    /// the glyphs of such a piece, shown in the order typed, and the words of a name, each in a run of its own beside
    /// the blank's, would read a letter or a word to a line. It takes the text of a span as one word, and turns its
    /// pieces written from the right around, as it would the letters made to stand from the left. Whether the line
    /// is so carried, which leaves its glyphs no other reading to be found.
    bool carry_in_one_span(std::vector<std::vector<GlyphText>>& texts) {
        if (std::ranges::none_of(runs_, &QGlyphRun::isRightToLeft) &&
            !holds_right_to_left(QStringView(text_).sliced(start_, end_ - start_))) {
            return false;
        }
        std::vector<qsizetype> typed;
        qsizetype first_run = -1;
        for (qsizetype run = 0; run < runs_.size(); ++run) {
            if (!is_real(runs_[run].rawFont()) || glyph_numbers_[run].empty()) continue;
            if (first_run < 0) first_run = run;
            for (const qsizetype number : glyph_numbers_[run]) {
                const Glyph& glyph = glyphs_[static_cast<std::size_t>(number)];
                typed.insert(typed.end(), glyph.named.begin(), glyph.named.end());
            }
        }
        if (typed.empty()) return false;
        std::ranges::sort(typed);
        QString line;
        for (const qsizetype at : typed) line += QStringView(text_).sliced(at, size_at(at));
        const QString reading = in_left_to_right_reading(line);
        const Characters carried{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(reading.size())};
        pool_ += reading;
        for (qsizetype run = first_run; run < runs_.size(); ++run) {
            if (!is_real(runs_[run].rawFont())) continue;
            std::vector<GlyphText>& glyphs = texts[static_cast<std::size_t>(run)];
            for (std::size_t at = 0; at < glyphs.size(); ++at) {
                glyphs[at].reading = run == first_run && at == 0 ? carried : reads_nothing;
                glyphs[at].joins = at > 0;
            }
        }
        return true;
    }

    struct Glyph {
        qsizetype run;
        qsizetype at;
        qsizetype first = -1;  ///< the first character that it was drawn for
        qsizetype last = -1;
        bool is_mark = false;            ///< whether it has no advance, as the glyph of a mark that stands over another
        std::vector<qsizetype> named{};  ///< where the characters that it names start in the text

        bool is_named() const { return !named.empty(); }
    };

    /// The size of the character at `at`, which takes two units where it lies beyond the BMP.
    qsizetype size_at(qsizetype at) const { return code_point_at(QStringView(text_).first(end_), at).size; }

    Characters piece_of(qsizetype at, qsizetype size) const {
        return Characters{pooled_ + static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(size)};
    }

    /// The characters that start at `starts`, in their order: a piece of the line where they follow each other.
    Characters pooled_piece(const std::vector<qsizetype>& starts) {
        if (starts.empty()) return {};
        const qsizetype end = starts.back() + size_at(starts.back());
        qsizetype size = 0;
        for (const qsizetype at : starts) size += size_at(at);
        if (end - starts.front() == size) return piece_of(starts.front(), size);
        const Characters characters{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(size)};
        for (const qsizetype at : starts) pool_ += QStringView(text_).sliced(at, size_at(at));
        return characters;
    }

    /// Gives the glyphs of a piece, whose characters are the next ones typed, the readings that give those characters
    /// in the order typed: each glyph reads as many of them as it names, in turn. Whether they read otherwise than
    /// they name.
    bool read_in_order(std::span<const Glyph* const> piece, const std::function<GlyphText&(const Glyph*)>& text_at) {
        std::vector<qsizetype> typed;
        for (const Glyph* glyph : piece) typed.insert(typed.end(), glyph->named.begin(), glyph->named.end());
        if (std::ranges::is_sorted(typed)) return false;
        QString read;
        for (const qsizetype at : typed) read += QStringView(text_).sliced(at, size_at(at));
        std::ranges::sort(typed);
        QString in_order;
        for (const qsizetype at : typed) in_order += QStringView(text_).sliced(at, size_at(at));
        if (read.normalized(QString::NormalizationForm_D) == in_order.normalized(QString::NormalizationForm_D)) {
            return false;
        }
        auto next = typed.begin();
        for (const Glyph* glyph : piece) {
            const auto end = next + std::ssize(glyph->named);
            text_at(glyph).reading = end == next ? reads_nothing : pooled_piece({next, end});
            next = end;
        }
        return true;
    }

    quint32 index_of(const Glyph& glyph) const { return runs_[glyph.run].glyphIndexes()[glyph.at]; }

    /// The number of a font among those of the line's runs, or -1 where none of them is in it.
    std::ptrdiff_t font_number(const QRawFont& font) const {
        const auto found = std::find(fonts_.begin(), fonts_.end(), font);
        return found == fonts_.end() ? -1 : found - fonts_.begin();
    }

    /// Notes that the glyph `glyph` of the font numbered `font`, where it stands at `position` among the line's
    /// glyphs, was drawn for the character at `at`.
    void note_drawn_for(std::ptrdiff_t font, quint32 glyph, QPointF position, qsizetype at) {
        const auto found = placed_.find({font, glyph});
        if (found == placed_.end()) return;
        auto placed = std::lower_bound(found->second.begin(), found->second.end(), position.x() - 1e-3,
                                       [](const PlacedGlyph& glyph, double x) { return glyph.position.x() < x; });
        for (; placed != found->second.end() && placed->position.x() <= position.x() + 1e-3; ++placed) {
            if ((placed->position - position).manhattanLength() >= 1e-3) continue;
            Glyph& drawn = glyphs_[static_cast<std::size_t>(placed->number)];
            if (drawn.first < 0 || at < drawn.first) drawn.first = at;
            drawn.last = std::max(drawn.last, at);
        }
    }

    /// Keeps where each glyph of the line's runs stands, by its font and glyph, so that the glyphs of a part of the
    /// line are found among them at once, however long the line.
    void place_glyphs() {
        for (qsizetype run = 0; run < runs_.size(); ++run) {
            const QRawFont font = runs_[run].rawFont();
            auto known = std::find(fonts_.begin(), fonts_.end(), font);
            if (known == fonts_.end()) known = fonts_.insert(fonts_.end(), font);
            const QList<quint32> glyphs = runs_[run].glyphIndexes();
            const QList<QPointF> positions = runs_[run].positions();
            for (qsizetype glyph = 0; glyph < glyphs.size() && glyph < positions.size(); ++glyph) {
                placed_[{known - fonts_.begin(), glyphs[glyph]}].push_back(
                    {positions[glyph], glyph_numbers_[static_cast<std::size_t>(run)][static_cast<std::size_t>(glyph)]});
            }
        }
        for (auto& [glyph, places] : placed_) {
            std::stable_sort(places.begin(), places.end(), [](const PlacedGlyph& left, const PlacedGlyph& right) {
                return left.position.x() < right.position.x();
            });
        }
    }

    /// For each character of the line, where the characters that glyphs starting with it were drawn for end; -1 where
    /// no glyph starts with it. A cluster is a row of characters that glyphs are drawn for together.
    std::vector<qsizetype> cluster_reach() const {
        std::vector<qsizetype> reach(static_cast<std::size_t>(end_ - start_) + 1, -1);
        for (const Glyph& glyph : glyphs_) {
            if (glyph.first < 0) continue;
            qsizetype& end = reach[static_cast<std::size_t>(glyph.first - start_)];
            end = std::max(end, glyph.last + size_at(glyph.last));
        }
        return reach;
    }

    /// Names the glyphs `drawn` for the characters from `cluster` to `cluster_stop`.
    void name_cluster(qsizetype cluster, qsizetype cluster_stop, const std::vector<Glyph*>& drawn) {
        std::vector<qsizetype> left;
        for (qsizetype at = cluster; at < cluster_stop; at += size_at(at)) left.push_back(at);
        name_own_glyphs(drawn, left);
        const std::vector<qsizetype> unseen = take_unseen(left);
        std::vector<Glyph*> others;
        for (Glyph* glyph : drawn) {
            if (!glyph->is_named() && index_of(*glyph) != 0) others.push_back(glyph);
        }
        name_marks(others, left);
        name_the_rest(drawn, others, left);
        for (Glyph* glyph : drawn) {
            if (glyph->is_named()) last_named_ = glyph;
        }
        if (!unseen.empty() && last_named_) {
            name(*last_named_, unseen);
        } else {
            unnamed_before_.insert(unnamed_before_.end(), unseen.begin(), unseen.end());
        }
        // Marks before the first glyph that names a character join that glyph.
        if (!unnamed_before_.empty() && last_named_) name(*last_named_, std::exchange(unnamed_before_, {}));
    }

    /// Each glyph that is its font's own glyph of a character names that character, which is then no longer left.
    void name_own_glyphs(const std::vector<Glyph*>& drawn, std::vector<qsizetype>& left) {
        for (Glyph* glyph : drawn) {
            const quint32 index = index_of(*glyph);
            if (index == 0) continue;
            const QRawFont font = runs_[glyph->run].rawFont();
            for (auto character = left.begin(); character != left.end(); ++character) {
                const QList<quint32> own = font.glyphIndexesForString(text_.sliced(*character, size_at(*character)));
                if (own.size() != 1 || own.front() != index) continue;
                name(*glyph, {*character});
                left.erase(character);
                break;
            }
        }
    }

    /// Takes out of `left` the marks that are not to be seen, such as a selector of a variant or a mark of direction,
    /// which join the character before them: the blank glyph that a layout may draw for one has the width of a blank
    /// in the font.
    std::vector<qsizetype> take_unseen(std::vector<qsizetype>& left) const {
        std::vector<qsizetype> unseen;
        std::erase_if(left, [&](qsizetype at) {
            if (!is_unseen(text_, at)) return false;
            unseen.push_back(at);
            return true;
        });
        return unseen;
    }

    /// Of the glyphs `others`, those of marks name the marks that are left, one each and the last the rest, such as a
    /// stack of two marks; where the others are all of marks, none does.
    void name_marks(const std::vector<Glyph*>& others, std::vector<qsizetype>& left) {
        std::vector<Glyph*> mark_glyphs;
        std::ranges::copy_if(others, std::back_inserter(mark_glyphs), &Glyph::is_mark);
        if (mark_glyphs.empty() || mark_glyphs.size() >= others.size()) return;
        std::vector<qsizetype> marks;
        std::erase_if(left, [&](qsizetype at) {
            const QChar::Category category = QChar::category(code_point_at(text_, at).value);
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing) return false;
            marks.push_back(at);
            return true;
        });
        for (std::size_t mark = 0; mark < marks.size(); ++mark) {
            name(*mark_glyphs[std::min(mark, mark_glyphs.size() - 1)], {marks[mark]});
        }
    }

    /// The first of the glyphs `others` that names nothing yet names the characters that are left, or else a glyph of
    /// the cluster that names a character.
    void name_the_rest(const std::vector<Glyph*>& drawn, const std::vector<Glyph*>& others,
                       const std::vector<qsizetype>& left) {
        if (left.empty()) return;
        const auto other = std::ranges::find_if(others, [](const Glyph* glyph) { return !glyph->is_named(); });
        if (other != others.end()) {
            name(**other, left);
            return;
        }
        const auto named = std::ranges::find_if(drawn, &Glyph::is_named);
        if (named != drawn.end()) name(**named, left);
    }

    /// Names a glyph with characters, beside those it names already.
    static void name(Glyph& glyph, const std::vector<qsizetype>& characters) {
        glyph.named.insert(glyph.named.end(), characters.begin(), characters.end());
    }

    const QTextLayout& layout_;
    const QTextLine& line_;
    const QString& text_;
    const QList<QGlyphRun>& runs_;
    QString& pool_;
    qsizetype start_;
    qsizetype end_;
    std::uint32_t pooled_ = 0;  ///< where the line's characters stand in the pool, less the line's start
    std::vector<Glyph> glyphs_;
    std::vector<std::vector<qsizetype>> glyph_numbers_;  ///< of each glyph of each run in `glyphs_`
    /// A glyph of a run where it stands, and its number in `glyphs_`.
    struct PlacedGlyph {
        QPointF position;
        qsizetype number;
    };
    std::vector<QRawFont> fonts_;  ///< of the runs, each once
    /// The glyphs of the runs by their font in `fonts_` and their glyph, from the left.
    std::map<std::pair<std::ptrdiff_t, quint32>, std::vector<PlacedGlyph>> placed_;
    Glyph* last_named_ = nullptr;            ///< the glyph that named the character before, which unseen marks join
    std::vector<qsizetype> unnamed_before_;  ///< unseen marks before any glyph named a character
};

/// For each glyph of each run of the line numbered `number` of a layout of `text`, what it names and reads as, as
/// `LineNaming` tells. The characters are added to `pool` as they are needed.
std::vector<std::vector<GlyphText>> texts_of(const QTextLayout& layout, int number, const QString& text,
                                             const QList<QGlyphRun>& runs, QString& pool) {
    const QTextLine line = layout.lineAt(number);
    LineNaming naming(layout, line, text, runs, pool);
    if (auto one_each = naming.one_glyph_each()) return {std::move(*one_each)};
    naming.find_drawn_characters();
    naming.name_clusters();
    return naming.texts();
}

constexpr std::uint64_t key_of(std::uint64_t font, std::uint64_t glyph) {
    return font << 32 | glyph;
}

/// How far a glyph that the PDF shows may stand from where it was drawn, in points: Qt places glyphs in 64ths of a
/// pixel, and writes their places to a few millionths.
constexpr double place_tolerance = 0.05;

/// The cell of a grid of places that a place falls in: a cell is twice as wide as the tolerance.
std::uint64_t cell_of(double x, double y) {
    const auto column = static_cast<std::int64_t>(std::floor(x / (2 * place_tolerance)));
    const auto row = static_cast<std::int64_t>(std::floor(y / (2 * place_tolerance)));
    return static_cast<std::uint64_t>(column) << 32 ^ static_cast<std::uint32_t>(row);
}

}  // namespace

/// The texts drawn into a PDF, each with the glyphs that it became and the characters that each of those stands for,
/// and where each was drawn; and, as the PDF is read back, which glyph each of its codes is.
///
/// Each text is laid out once, however often it is drawn. Reading back, each text object that the pages show is paired
/// with the run of a text that was drawn on the same page at the same place: its glyphs standing where the run's
/// glyphs were drawn, each code paired with one glyph only and the other way round. A code then reads as the
/// characters that its glyph names in most of the places where it is shown; a place where it would read otherwise
/// carries its own text. What the pages show that wasn't drawn here keeps the text of Qt's map.
class KeptText : public ToUnicodeMender {
public:
    /// A font that texts are drawn in, in one direction, with the texts drawn in it: a text lays out alike wherever it
    /// stands, in the same font and direction.
    struct DrawingFont {
        QFont font;
        Qt::LayoutDirection direction;
        qreal leading;
        std::unordered_map<QString, std::uint32_t> texts;  ///< the number of each
    };

    /// The font that `painter` draws in now.
    DrawingFont& font_of(const QPainter& painter) {
        const QFont& font = painter.font();
        const Qt::LayoutDirection direction = painter.layoutDirection();
        const auto is_it = [&](const DrawingFont& known) { return known.direction == direction && known.font == font; };
        // Most texts come in the font of the one before.
        if (last_font_ < drawing_fonts_.size() && is_it(drawing_fonts_[last_font_])) {
            return drawing_fonts_[last_font_];
        }
        const auto found = std::ranges::find_if(drawing_fonts_, is_it);
        last_font_ = static_cast<std::size_t>(found - drawing_fonts_.begin());
        if (found == drawing_fonts_.end()) {
            drawing_fonts_.push_back({font, direction, QFontMetricsF(font).leading(), {}});
        }
        return drawing_fonts_[last_font_];
    }

    /// Notes that `text` is drawn in `font` on the page numbered `page`, laid out as `layout` with its origin placed
    /// by `place` on the page's default space. The runs of its lines that are to be drawn in the order typed, found
    /// once for each text.
    const TypedRuns& keep(DrawingFont& font, const QTextLayout& layout, const QString& text, std::uint32_t page,
                          const QTransform& place) {
        const auto [found, is_new] = font.texts.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
        if (is_new) {
            typed_runs_.emplace_back();
            texts_.push_back(laid_out(layout, text, typed_runs_.back()));
        }
        const TypedRuns& typed = typed_runs_[found->second];
        // A text that is turned can't be found by its place: what it shows keeps Qt's text.
        if (!texts_[found->second].is_placed || place.m12() != 0 || place.m21() != 0 || !place.isAffine()) {
            return typed;
        }
        end_drawing(page);
        drawings_.at_hand().push_back({found->second, static_cast<float>(place.m11()), static_cast<float>(place.m22()),
                                       static_cast<float>(place.dx()), static_cast<float>(place.dy())});
        return typed;
    }

    /// Ends the drawing of the pages before the one numbered `page`.
    void end_drawing(std::uint32_t page) {
        while (drawings_.page_count() < page) drawings_.end_page();
    }

    void take_font(int font, const std::map<int, QString>& own_texts) override {
        if (font < 0) return;
        if (std::cmp_greater_equal(font, qt_texts_.size())) qt_texts_.resize(static_cast<std::size_t>(font) + 1);
        std::map<int, Characters>& texts = qt_texts_[static_cast<std::size_t>(font)];
        for (const auto& [code, text] : own_texts) {
            if (const QString plain = plain_text_of(text, characters_); !plain.isEmpty()) texts[code] = pooled(plain);
            const QList<uint> characters = text.toUcs4();
            if (characters.size() == 1 && characters.front() != 0) {
                qt_characters_.emplace(key_of(static_cast<std::uint32_t>(font), static_cast<std::uint32_t>(code)),
                                       characters.front());
            }
        }
    }

    void take_run(const ShownRun& run) override {
        if (run.page != page_) start_page(run.page);
        std::vector<Occurrence>& shown = shown_.at_hand();
        // Codes that no run holds can't be marked: they stand as they are.
        if (shown.size() < run.first) shown.resize(run.first, Occurrence{no_slot, {}, 0});
        const std::size_t drawn = run.font == ShownRun::unknown_font ? not_drawn : drawn_run_of(run);
        const auto font = static_cast<std::uint32_t>(run.font);
        for (std::size_t at = 0; at < run.codes.size(); ++at) {
            if (run.font == ShownRun::unknown_font) {
                shown.push_back({no_slot, {}, 0});
                continue;
            }
            Characters named;
            Characters reading;
            if (drawn != not_drawn) {
                const DrawnGlyph& glyph = glyphs_[runs_[drawn].first_glyph + at];
                named = glyph.named;
                const bool reads_as_named = glyph.reading.at == named.at && glyph.reading.size == named.size;
                // A blank that stands for nothing reads as a blank, which readers take as a space between words.
                if (named.size == 0 && is_blank(runs_[drawn].face, glyph.index)) named = blank();
                reading = reads_as_named ? named : glyph.reading;
            } else {
                named = reading = qt_text_of(font, run.codes[at]);
            }
            const std::uint32_t slot = slot_of(font, run.codes[at]);
            vote(slot, named, drawn != not_drawn);
            shown.push_back({slot, reading, drawn != not_drawn && glyphs_[runs_[drawn].first_glyph + at].joins});
        }
    }

    std::vector<std::string> maps(const std::vector<bool>& has_map) override {
        std::vector<GlyphTexts> entries(has_map.size());
        for (std::size_t font = 0; font < has_map.size() && font < qt_texts_.size(); ++font) {
            for (const auto& [code, text] : qt_texts_[font]) entries[font][code] = characters_in(text).toString();
        }
        if (page_ >= 0) shown_.end_page();
        // Each code reads as it does in most of its places.
        winners_.clear();
        for (const Slot& slot : slots_) {
            const QString entry = entry_of(slot);
            winners_.push_back(pooled(entry));
            if (slot.font >= entries.size()) continue;
            // A glyph that stands for nothing in most places, such as glyph 0, which the font draws for characters
            // that it lacks, reads as a blank: a code without an entry would read as the character of its number.
            entries[slot.font][slot.code] = entry.isEmpty() ? QString(' ') : entry;
        }
        std::vector<std::string> maps;
        for (std::size_t font = 0; font < has_map.size(); ++font) {
            maps.push_back(has_map[font] ? to_unicode_map(entries[font]) : std::string());
        }
        return maps;
    }

    std::vector<int> pages_with_own_texts() override {
        std::vector<int> pages;
        // Pages that show alike, as the copies of a sheet do, read alike.
        std::vector<std::optional<bool>> list_reads_otherwise;
        for (std::size_t page = 0; page < shown_.page_count(); ++page) {
            const std::uint32_t list = shown_.list_of(page);
            if (list >= list_reads_otherwise.size()) list_reads_otherwise.resize(list + 1);
            std::optional<bool>& is_otherwise = list_reads_otherwise[list];
            if (!is_otherwise) {
                is_otherwise = std::ranges::any_of(
                    shown_.list(list), [&](const Occurrence& occurrence) { return reads_otherwise(occurrence); });
            }
            if (!*is_otherwise) continue;
            pages.push_back(page_numbers_[page]);
            own_text_lists_.emplace(page_numbers_[page], list);
        }
        return pages;
    }

    std::shared_ptr<const PageTexts> own_texts_of(int page) override {
        const auto found = own_text_lists_.find(page);
        if (found == own_text_lists_.end()) return nullptr;
        // Kept for the pages after it that show alike.
        if (last_own_texts_ && found->second == last_own_text_list_) return last_own_texts_;
        auto texts = std::make_shared<PageTexts>();
        for (const Occurrence& occurrence : shown_.list(found->second)) {
            texts->texts.push_back(characters_in(occurrence.text).toString());
            texts->is_own.push_back(reads_otherwise(occurrence));
            texts->joins.push_back(occurrence.joins != 0);
        }
        last_own_text_list_ = found->second;
        last_own_texts_ = std::move(texts);
        return last_own_texts_;
    }

private:
    struct Vote {
        Characters text;
        std::uint32_t count;
        bool is_drawn;  ///< whether some place was drawn for it, not only read by Qt's map

        /// Of texts read in as many places, one that was drawn goes first, and of those the shortest: a letter
        /// rather than the letter with a mark that is not seen joined to it.
        std::tuple<std::uint32_t, bool, std::int64_t> weight() const {
            return {count, is_drawn, -static_cast<std::int64_t>(text.size)};
        }
    };
    /// A code of a font, and the texts that its glyph names in the places where it is shown.
    struct Slot {
        std::uint32_t font;
        int code;
        std::vector<Vote> votes;
    };
    /// A code shown on a page, and the text that it is to read as there.
    struct Occurrence {
        std::uint32_t slot;
        Characters text;
        std::uint32_t joins;  ///< whether its text is carried in one span with that of the code before it
    };
    static constexpr std::uint32_t no_slot = UINT32_MAX;
    /// A run of a text drawn on the page at hand.
    struct PageDrawing {
        const Drawing* drawing;
        std::uint32_t run;
    };

    /// Whether a code shown on a page reads otherwise there than its font's map says, once the maps are made.
    bool reads_otherwise(const Occurrence& occurrence) const {
        return occurrence.slot != no_slot &&
               (occurrence.text.at == reads_nothing.at ||
                characters_in(occurrence.text) != characters_in(winners_[occurrence.slot]));
    }

    QStringView characters_in(Characters characters) const {
        if (characters.size == 0) return {};
        return QStringView(pool_).sliced(characters.at, characters.size);
    }

    /// The text of the entry of a slot's code in its font's map: the one that its glyph names in most places, without
    /// the marks that are not seen that not all of its places hold, and within the units that every reader takes.
    QString entry_of(const Slot& slot) const {
        const Vote& winner = *std::ranges::max_element(slot.votes, {}, &Vote::weight);
        QString entry = characters_in(winner.text).toString();
        // A reader that passes over the places' own texts would give such a mark to every name that shows the glyph.
        entry = without_unseen(entry, [&](QStringView mark) {
            return std::ranges::any_of(slot.votes,
                                       [&](const Vote& vote) { return !characters_in(vote.text).contains(mark); });
        });
        if (entry.size() <= most_entry_units) return entry;
        entry = without_unseen(entry, [](QStringView) { return true; });
        qsizetype kept = 0;
        while (kept < entry.size() && kept + code_point_at(entry, kept).size <= most_entry_units) {
            kept += code_point_at(entry, kept).size;
        }
        return entry.first(kept);
    }

    /// mupdf passes over an entry of more units.
    static constexpr qsizetype most_entry_units = 8;

    Characters pooled(const QString& text) {
        const Characters characters{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(text.size())};
        pool_ += text;
        return characters;
    }

    /// The runs of the text laid out as `layout`, with those of its lines in the order typed where the layout gives
    /// another put in `typed`.
    DrawnText laid_out(const QTextLayout& layout, const QString& text, TypedRuns& typed) {
        DrawnText drawn{static_cast<std::uint32_t>(runs_.size()), 0, layout.lineCount() == 1};
        for (int number = 0; number < layout.lineCount(); ++number) {
            const QTextLine line = layout.lineAt(number);
            for (const uint character : text.mid(line.textStart(), line.textLength()).toUcs4()) {
                characters_[character] = true;
            }
            const QList<QGlyphRun> laid_out_runs = line.glyphRuns();
            typed.push_back(runs_in_typed_order(layout, number, laid_out_runs));
            const QList<QGlyphRun>& runs = typed.back() ? *typed.back() : laid_out_runs;
            const std::vector<std::vector<GlyphText>> texts = texts_of(layout, number, text, runs, pool_);
            for (qsizetype run = 0; run < runs.size(); ++run) {
                const std::uint32_t face = face_of(runs[run].rawFont());
                // Qt draws these as outlines: the PDF shows no text of them.
                if (face == not_embedded) continue;
                const QList<quint32> indexes = runs[run].glyphIndexes();
                const QList<QPointF> positions = runs[run].positions();
                runs_.push_back(
                    {face, static_cast<std::uint32_t>(glyphs_.size()), static_cast<std::uint32_t>(indexes.size())});
                ++drawn.run_count;
                for (qsizetype glyph = 0; glyph < indexes.size(); ++glyph) {
                    const GlyphText& glyph_text = texts[static_cast<std::size_t>(run)][static_cast<std::size_t>(glyph)];
                    glyphs_.push_back({indexes[glyph], static_cast<float>(positions[glyph].x()),
                                       static_cast<float>(positions[glyph].y()), glyph_text.named, glyph_text.reading,
                                       glyph_text.joins});
                }
            }
        }
        return drawn;
    }

    /// The number of the face that the PDF embeds for `font`, or `not_embedded`.
    std::uint32_t face_of(const QRawFont& font) {
        if (const auto found = faces_.constFind(font); found != faces_.constEnd()) return *found;
        std::uint32_t number = not_embedded;
        if (is_real(font)) {
            // The PDF embeds one font for each face of a font file, in whatever sizes and weights it is drawn. A face
            // is known by its tables: the family name that the layout gives a font differs by the way it was found, as
            // "DejaVu Sans" for Arabic and "dejavu sans" for N'Ko, where both are one face.
            const QByteArray face = font.fontTable("head") + font.fontTable("name");
            number = face_numbers_.try_emplace(face, static_cast<std::uint32_t>(face_numbers_.size())).first->second;
            if (number == face_fonts_.size()) face_fonts_.push_back(font);
        }
        faces_.insert(font, number);
        return number;
    }

    static constexpr std::uint32_t not_embedded = UINT32_MAX;

    /// Where the glyph numbered `glyph` of a drawing stands on its page.
    std::pair<double, double> place_of(const Drawing& drawing, const DrawnGlyph& glyph) const {
        return {double(drawing.scale_x) * glyph.x + drawing.x, double(drawing.scale_y) * glyph.y + drawing.y};
    }

    /// Makes ready to read the page numbered `page`: the runs of the texts drawn on it, by where they start.
    void start_page(int page) {
        if (page_ >= 0) shown_.end_page();
        page_ = page;
        page_numbers_.push_back(page);
        starts_.clear();
        is_taken_.clear();
        page_drawings_.clear();
        if (page < 0 || std::cmp_greater_equal(page, drawings_.page_count())) return;
        const std::vector<Drawing>& drawings = drawings_.list(drawings_.list_of(static_cast<std::size_t>(page)));
        for (const Drawing& drawing : drawings) {
            const DrawnText& text = texts_[drawing.text];
            for (std::uint32_t run = text.first_run; run < text.first_run + text.run_count; ++run) {
                if (runs_[run].glyph_count == 0) continue;
                const auto [x, y] = place_of(drawing, glyphs_[runs_[run].first_glyph]);
                starts_.emplace(cell_of(x, y), page_drawings_.size());
                page_drawings_.push_back({&drawing, run});
                is_taken_.push_back(false);
            }
        }
    }

    static constexpr std::size_t not_drawn = SIZE_MAX;

    /// The drawn run that `shown` shows, where one was drawn at its place on its page and its glyphs pair with the
    /// codes that it shows; else `not_drawn`.
    std::size_t drawn_run_of(const ShownRun& shown) {
        if (shown.codes.empty() || shown.places.size() != 2 * shown.codes.size()) return not_drawn;
        std::optional<std::size_t> best;
        const double x = shown.places[0];
        const double y = shown.places[1];
        for (const double dx : {-place_tolerance, 0.0, place_tolerance}) {
            for (const double dy : {-place_tolerance, 0.0, place_tolerance}) {
                const auto [first, last] = starts_.equal_range(cell_of(x + dx, y + dy));
                for (auto found = first; found != last; ++found) {
                    // Of runs drawn at one place, the first drawn that pairs.
                    if (is_taken_[found->second] || (best && *best < found->second)) continue;
                    if (pairs(shown, page_drawings_[found->second])) best = found->second;
                }
            }
        }
        if (!best) return not_drawn;
        is_taken_[*best] = true;
        const PageDrawing& drawn = page_drawings_[*best];
        const DrawnRun& run = runs_[drawn.run];
        const auto font = static_cast<std::uint32_t>(shown.font);
        face_to_font_.emplace(run.face, font);
        font_to_face_.emplace(font, run.face);
        for (std::size_t at = 0; at < shown.codes.size(); ++at) {
            const std::uint64_t glyph = key_of(run.face, glyphs_[run.first_glyph + at].index);
            const std::uint64_t code = key_of(font, static_cast<std::uint32_t>(shown.codes[at]));
            drawn_to_shown_.emplace(glyph, code);
            shown_to_drawn_.emplace(code, glyph);
        }
        return drawn.run;
    }

    /// Whether `shown` shows the run of a drawing: as many glyphs, each where the run's glyph was drawn, its font the
    /// face's and each code the glyph's, as far as they have been paired before.
    bool pairs(const ShownRun& shown, const PageDrawing& candidate) const;

    std::uint32_t slot_of(std::uint32_t font, int code) {
        const auto [found, is_new] =
            slots_by_code_.try_emplace(key_of(font, static_cast<std::uint32_t>(code)), slots_.size());
        if (is_new) slots_.push_back({font, code, {}});
        return static_cast<std::uint32_t>(found->second);
    }

    void vote(std::uint32_t slot, Characters text, bool is_drawn) {
        std::vector<Vote>& votes = slots_[slot].votes;
        const auto found = std::ranges::find_if(
            votes, [&](const Vote& vote) { return characters_in(vote.text) == characters_in(text); });
        if (found != votes.end()) {
            ++found->count;
            found->is_drawn = found->is_drawn || is_drawn;
        } else {
            votes.push_back({text, 1, is_drawn});
        }
    }

    /// Whether the glyph `index` of the face numbered `face` draws nothing.
    bool is_blank(std::uint32_t face, quint32 index) {
        const auto [found, is_new] = blank_glyphs_.try_emplace(key_of(face, index), false);
        if (is_new) found->second = face_fonts_[face].pathForGlyph(index).isEmpty();
        return found->second;
    }

    Characters blank() {
        if (blank_.size == 0) blank_ = pooled(QString(' '));
        return blank_;
    }

    /// Whether the glyph `index` of the face numbered `face` may be what the font numbered `font` shows as `code`, by
    /// Qt's own map: it gives a code a character that the font's map of characters has for the code's glyph, so the
    /// code's face draws that character with that glyph. Two runs of one glyph each, in two faces, may be drawn at one
    /// place, and be shown in another order than drawn.
    bool may_show(std::uint32_t font, int code, std::uint32_t face, quint32 index) const {
        const auto character = qt_characters_.find(key_of(font, static_cast<std::uint32_t>(code)));
        if (character == qt_characters_.end()) return true;
        const std::uint64_t key =
            std::uint64_t{face} << 40 ^ std::uint64_t{font} << 16 ^ static_cast<std::uint32_t>(code);
        auto [own, is_new] = qt_glyphs_.try_emplace(key, 0);
        if (is_new) {
            const QList<quint32> glyphs = face_fonts_[face].glyphIndexesForString(text_of(character->second));
            own->second = glyphs.size() == 1 ? glyphs.front() : 0;
        }
        return own->second == index;
    }

    Characters qt_text_of(std::uint32_t font, int code) const {
        if (font >= qt_texts_.size()) return {};
        const auto found = qt_texts_[font].find(code);
        return found != qt_texts_[font].end() ? found->second : Characters{};
    }

    // Drawing.
    std::vector<DrawingFont> drawing_fonts_;
    std::size_t last_font_ = 0;
    std::vector<DrawnText> texts_;
    std::vector<TypedRuns> typed_runs_;  ///< of each text
    std::vector<DrawnRun> runs_;         ///< of all texts
    std::vector<DrawnGlyph> glyphs_;     ///< of all runs
    PageLists<Drawing> drawings_;
    QString pool_;  ///< the characters that glyphs stand for
    QHash<QRawFont, std::uint32_t> faces_;
    std::map<QByteArray, std::uint32_t> face_numbers_;
    std::vector<QRawFont> face_fonts_;  ///< a font of each face
    std::unordered_map<std::uint64_t, bool> blank_glyphs_;
    Characters blank_;
    std::vector<bool> characters_ = std::vector<bool>(0x110000);  ///< which characters have been drawn

    // Reading back.
    std::vector<std::map<int, Characters>> qt_texts_;               ///< of each font, as its own map gives them
    std::unordered_map<std::uint64_t, char32_t> qt_characters_;     ///< that Qt's map gives each code of each font
    mutable std::unordered_map<std::uint64_t, quint32> qt_glyphs_;  ///< of those characters in faces, once asked
    int page_ = -1;
    std::unordered_multimap<std::uint64_t, std::size_t> starts_;  ///< of the page's runs, by the cell of their start
    std::vector<PageDrawing> page_drawings_;
    std::vector<bool> is_taken_;
    std::unordered_map<std::uint32_t, std::uint32_t> face_to_font_;
    std::unordered_map<std::uint32_t, std::uint32_t> font_to_face_;
    std::unordered_map<std::uint64_t, std::uint64_t> drawn_to_shown_;
    std::unordered_map<std::uint64_t, std::uint64_t> shown_to_drawn_;
    std::unordered_map<std::uint64_t, std::size_t> slots_by_code_;
    std::vector<Slot> slots_;
    std::vector<Characters> winners_;              ///< of each slot, once the maps are made
    PageLists<Occurrence> shown_;                  ///< of each page read, in the order of its content
    std::vector<int> page_numbers_;                ///< of each page read
    std::map<int, std::uint32_t> own_text_lists_;  ///< of each page with texts of its own, by its number
    std::uint32_t last_own_text_list_ = 0;
    std::shared_ptr<const PageTexts> last_own_texts_;  ///< those of that list
};

bool KeptText::pairs(const ShownRun& shown, const PageDrawing& candidate) const {
    const DrawnRun& run = runs_[candidate.run];
    if (run.glyph_count != shown.codes.size()) return false;
    const auto font = static_cast<std::uint32_t>(shown.font);
    const auto face = face_to_font_.find(run.face);
    const auto other_face = font_to_face_.find(font);
    if ((face != face_to_font_.end() && face->second != font) ||
        (other_face != font_to_face_.end() && other_face->second != run.face)) {
        return false;
    }
    const Drawing& drawing = *candidate.drawing;
    for (std::size_t at = 0; at < shown.codes.size(); ++at) {
        const DrawnGlyph& glyph = glyphs_[run.first_glyph + at];
        const auto [x, y] = place_of(drawing, glyph);
        if (std::abs(x - shown.places[2 * at]) > place_tolerance ||
            std::abs(y - shown.places[2 * at + 1]) > place_tolerance) {
            return false;
        }
        if (!may_show(font, shown.codes[at], run.face, glyph.index)) return false;
        const std::uint64_t drawn = key_of(run.face, glyph.index);
        const std::uint64_t code = key_of(font, static_cast<std::uint32_t>(shown.codes[at]));
        const auto known = drawn_to_shown_.find(drawn);
        const auto known_other_way = shown_to_drawn_.find(code);
        if ((known != drawn_to_shown_.end() && known->second != code) ||
            (known_other_way != shown_to_drawn_.end() && known_other_way->second != drawn)) {
            return false;
        }
    }
    return true;
}

/// Where a device's pixels stand on a page of a PDF that Qt writes with `layout` at `resolution`, in points of the
/// page's default space: from the top left of the layout's paint rectangle, downwards, in whole pixels of the
/// resolution.
QTransform page_space_of(const QPageLayout& layout, int resolution) {
    const double scale = 72.0 / resolution;
    QTransform space(scale, 0, 0, -scale, 0, layout.fullRectPoints().height());
    if (layout.mode() != QPageLayout::FullPageMode) {
        const QRect paint = layout.paintRectPixels(resolution);
        space.translate(paint.left(), paint.top());
    }
    return space;
}

TextKeepingPdfWriter::TextKeepingPdfWriter(QIODevice* device)
    : QPdfWriter(device), kept_(std::make_unique<KeptText>()) {}

TextKeepingPdfWriter::~TextKeepingPdfWriter() = default;

bool TextKeepingPdfWriter::newPage() {
    if (!QPdfWriter::newPage()) return false;
    ++page_;
    // The next page may be laid out otherwise.
    page_space_.reset();
    return true;
}

void TextKeepingPdfWriter::draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) {
    // The text is laid out and placed as QPainter::drawText lays out and places a text on one line, and of a text of
    // several length variants the first that fits is drawn, or else the last. Its text in the PDF is the text as it
    // stands, a separator of lines among it.
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf(QChar(0x9c), start);
        const bool is_last = end < 0;
        const QString kept =
            without_breaks(start == 0 && is_last ? text : text.sliced(start, (is_last ? text.size() : end) - start));
        if (kept.isEmpty()) return;
        KeptText::DrawingFont& font = kept_->font_of(painter);
        LaidOutText laid_out(painter, font.leading, on_one_line(kept), alignment, box);
        if (!is_last && !box.contains(laid_out.bounds())) {
            start = end + 1;
            continue;
        }
        const QPointF origin = laid_out.origin_of(0);
        if (!page_space_) page_space_ = page_space_of(pageLayout(), resolution());
        const QTransform place =
            QTransform::fromTranslate(origin.x(), origin.y()) * painter.combinedTransform() * *page_space_;
        laid_out.draw(painter, kept_->keep(font, laid_out.layout(), kept, static_cast<std::uint32_t>(page_), place));
        return;
    }
}

Result<Done, PdfFault> TextKeepingPdfWriter::write_with_drawn_text(int written, QIODevice& target) {
    const auto pdf = pdf_file();
    if (!pdf) return pdf.error();
    kept_->end_drawing(static_cast<std::uint32_t>(page_) + 1);
    return (*pdf)->mend_to_unicode_maps(written, target, *kept_);
}

Qt::Alignment visual_alignment(Qt::Alignment alignment, Qt::LayoutDirection direction) {
    if (direction != Qt::RightToLeft || alignment & Qt::AlignHCenter) return alignment;
    return alignment & Qt::AlignLeft ? Qt::AlignRight : Qt::AlignLeft;
}

QString on_one_line(const QString& text) {
    return blanked(text, [](QChar unit) {
        return is_line_end_or_tab(unit) || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator;
    });
}

void draw_text(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) {
    if (auto* writer = dynamic_cast<TextKeepingPdfWriter*>(painter.device())) {
        return writer->draw(painter, box, alignment, text);
    }
    painter.drawText(box, static_cast<int>(alignment) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     on_one_line(text));
}

char32_t unified_ideograph(char32_t character) {
    // The Kangxi radicals are compatibility forms of their ideographs.
    if (character >= 0x2F00 && character <= 0x2FDF && QChar::decompositionTag(character) == QChar::Compat) {
        const QList<uint> ideograph = QChar::decomposition(character).toUcs4();
        if (ideograph.size() == 1) return ideograph.front();
    }
    const auto found =
        std::ranges::lower_bound(supplement_ideographs, character, {}, &std::pair<char32_t, char32_t>::first);
    return found != supplement_ideographs.end() && found->first == character ? found->second : character;
}

}  // namespace pavex
