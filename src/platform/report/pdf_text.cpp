#include "platform/report/pdf_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintEngine>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/report/pdf_module.h"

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

/// A font's ToUnicode map with each glyph given the text that was drawn with it, and else Qt's character in its plain
/// form: names hold the ideographs, and a radical rarely, unless it came by mistake from a text copied out of a PDF;
/// "Office" is typed with three letters where the font draws one glyph.
std::string mended_to_unicode(const PdfFile& pdf, const std::string& written, const GlyphTexts& drawn_texts,
                              const std::vector<bool>& characters) {
    if (written.empty()) return {};
    GlyphTexts entries = pdf.read_to_unicode(written);
    for (auto& [code, text] : entries) {
        if (text.size() != 1) continue;
        const char32_t compatible = text.front().unicode();
        const QString plain = plain_form(compatible);
        const QList<uint> plain_characters = plain.toUcs4();
        const bool is_plain_drawn =
            std::ranges::all_of(plain_characters, [&](uint c) { return c < characters.size() && characters[c]; });
        if (plain == text || (characters[compatible] && !is_plain_drawn)) continue;
        text = plain;
    }
    for (const auto& [code, text] : drawn_texts) entries[code] = text;
    return to_unicode_map(entries);
}

/// A text laid out on one line, or on the lines that its own separators make, and placed in a box: vertically
/// centred, horizontally as aligned, and not clipped.
class LaidOutText {
public:
    /// `leading` is that of the painter's font.
    LaidOutText(const QPainter& painter, qreal leading, const QString& text, Qt::Alignment alignment, const QRectF& box)
        : layout_(text, painter.font()), alignment_(visual(alignment, painter.layoutDirection())), box_(box) {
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

    void draw(QPainter& painter) const {
        for (int number = 0; number < layout_.lineCount(); ++number) {
            const QTextLine line = layout_.lineAt(number);
            line.draw(&painter, QPointF(box_.x() + left_of(line.horizontalAdvance()), box_.y() + top_));
        }
    }

private:
    static Qt::Alignment visual(Qt::Alignment alignment, Qt::LayoutDirection direction) {
        if (direction != Qt::RightToLeft || alignment & Qt::AlignHCenter) return alignment;
        return alignment & Qt::AlignLeft ? Qt::AlignRight : Qt::AlignLeft;
    }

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

/// A glyph of a drawn text.
struct DrawnGlyph {
    quint32 index;
    float width;  ///< its advance, in thousandths of the font size
    Characters characters;
    bool is_first_drawn;  ///< of all the texts, at this place of this text
};

/// A piece of a drawn text that one font draws, which the PDF shows as a text object of its own: glyphs in a row of
/// all the texts' glyphs.
struct DrawnRun {
    std::uint32_t face;
    bool is_first_of_face;  ///< of all the texts
    std::size_t first_glyph;
    std::size_t glyph_count;
};

/// The runs of a drawn text that the PDF shows, in the order in which it shows them: runs in a row of all the texts'
/// runs.
struct DrawnText {
    std::size_t first_run = 0;
    std::size_t run_count = 0;
    std::size_t first_drawing = 0;  ///< the number of its first drawing among all drawings of texts
    /// False where the order of the runs couldn't be told: the PDF then shows runs of the text that no one expects.
    bool is_known = true;
};

/// A paint device that draws nothing and notes where each piece of text is handed to its engine: QPainter hands a
/// line's pieces to a PDF writer's engine in this order too, each piece in one font, and the PDF shows them so.
class PieceRecorder : public QPaintDevice {
public:
    struct Piece {
        qreal left;
        qreal width;
    };

    /// The pieces of a line laid out at the origin.
    std::vector<Piece> pieces_of(const QTextLine& line) {
        engine_.pieces.clear();
        QPainter painter(this);
        line.draw(&painter, QPointF());
        painter.end();
        return engine_.pieces;
    }

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
            case PdmHeight: return 0x10000;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            pieces.push_back({at.x(), item.width()});
        }
        Type type() const override { return User; }

        std::vector<Piece> pieces;
    };

    mutable Engine engine_;
};

/// Whether a glyph run's font is one that a PDF embeds. Qt draws a character that no font has with a box of its own
/// making, which is no font: a PDF shows it as lines, not as text.
bool is_real(const QRawFont& font) {
    return font.isValid() && !font.fontTable("head").isEmpty();
}

/// The leftmost point of a run and its width, in the line's coordinates.
std::pair<qreal, qreal> extent_of(const QGlyphRun& run, bool is_real_font) {
    const QList<QPointF> positions = run.positions();
    if (positions.isEmpty()) return {0, 0};
    const QList<QPointF> advances =
        is_real_font ? run.rawFont().advancesForGlyphIndexes(run.glyphIndexes()) : QList<QPointF>();
    qreal left = positions.front().x();
    qreal right = left;
    for (qsizetype at = 0; at < positions.size(); ++at) {
        left = std::min(left, positions[at].x());
        right = std::max(right, positions[at].x() + (at < advances.size() ? advances[at].x() : 0));
    }
    return {left, right - left};
}

/// The runs of a line in the order in which the PDF shows them, or none where that can't be told.
/// `is_real_run` tells of each run whether its font is real.
std::optional<QList<QGlyphRun>> runs_in_order_shown(const QTextLine& line, const QList<QGlyphRun>& runs,
                                                    const std::vector<bool>& is_real_run, PieceRecorder& recorder) {
    if (runs.size() < 2) return runs;
    // Of a line in both directions, the runs don't come in the order of drawing: a piece written from the right
    // holds its fonts' runs the other way round.
    const std::vector<PieceRecorder::Piece> pieces = recorder.pieces_of(line);
    if (std::ssize(pieces) != runs.size()) return std::nullopt;
    std::vector<std::pair<qreal, qreal>> extents;
    for (qsizetype at = 0; at < runs.size(); ++at) extents.push_back(extent_of(runs[at], is_real_run[at]));
    QList<QGlyphRun> ordered;
    std::vector<bool> is_taken(runs.size(), false);
    for (const PieceRecorder::Piece& piece : pieces) {
        // A piece starts where its leftmost glyph stands. Of runs that start at one place, such as a variation
        // selector's and the next character's, the width tells: the layout leaves a selector no advance of its own.
        qsizetype best = -1;
        qreal best_distance = 0;
        for (qsizetype at = 0; at < runs.size(); ++at) {
            const auto [left, width] = extents[at];
            if (is_taken[at] || std::abs(left - piece.left) > 0.01) continue;
            const qreal distance = is_real_run[at] ? std::abs(width - piece.width) : 0;
            if (best < 0 || distance < best_distance) {
                best = at;
                best_distance = distance;
            }
        }
        if (best < 0) return std::nullopt;
        is_taken[best] = true;
        ordered.push_back(runs[best]);
    }
    return ordered;
}

bool ends_a_line(QChar unit) {
    return unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator;
}

/// For each glyph of each run, the characters of the text that it stands for, from the layout's own clusters: the
/// glyphs that the layout gives for each character. A glyph drawn for several characters, such as a ligature, stands
/// for all of them; of several glyphs drawn for the same characters, the first stands for them. The characters are
/// added to `pool` as they are needed.
std::vector<std::vector<Characters>> characters_of(const QTextLine& line, const QString& text,
                                                   const QList<QGlyphRun>& runs, QString& pool) {
    std::vector<std::vector<Characters>> characters(runs.size());
    for (qsizetype run = 0; run < runs.size(); ++run) characters[run].resize(runs[run].glyphIndexes().size());
    qsizetype end = line.textStart() + line.textLength();
    while (end > line.textStart() && ends_a_line(text[end - 1])) --end;
    const QStringView piece = QStringView(text).sliced(line.textStart(), end - line.textStart());
    // A character of the text takes two units where it lies beyond the BMP.
    const auto size_at = [&](qsizetype at) -> qsizetype {
        return at + 1 < end && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
    };
    // The line's characters stand in the pool as in the text.
    const auto pooled = static_cast<std::uint32_t>(pool.size() - line.textStart());
    pool += piece;

    // Most texts are a glyph for each character, from the font's own map, in one run.
    if (runs.size() == 1 && !runs.front().isRightToLeft()) {
        const QList<quint32> glyphs = runs.front().glyphIndexes();
        if (glyphs == runs.front().rawFont().glyphIndexesForString(piece.toString())) {
            std::vector<Characters> one_each;
            for (qsizetype at = line.textStart(); at < end;) {
                const qsizetype size = size_at(at);
                one_each.push_back({pooled + static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(size)});
                at += size;
            }
            if (std::ssize(one_each) == glyphs.size()) return {std::move(one_each)};
        }
    }

    // Which characters each glyph was drawn for, by where they stand in the text.
    std::vector<std::vector<std::vector<qsizetype>>> sources(runs.size());
    for (qsizetype run = 0; run < runs.size(); ++run) sources[run].resize(runs[run].glyphIndexes().size());
    for (qsizetype at = line.textStart(); at < end;) {
        const qsizetype size = size_at(at);
        for (const QGlyphRun& part : line.glyphRuns(static_cast<int>(at), static_cast<int>(size))) {
            const QList<quint32> part_glyphs = part.glyphIndexes();
            const QList<QPointF> part_positions = part.positions();
            for (qsizetype run = 0; run < runs.size(); ++run) {
                if (runs[run].rawFont() != part.rawFont()) continue;
                const QList<quint32> glyphs = runs[run].glyphIndexes();
                const QList<QPointF> positions = runs[run].positions();
                for (qsizetype glyph = 0; glyph < glyphs.size(); ++glyph) {
                    for (qsizetype other = 0; other < part_glyphs.size(); ++other) {
                        if (glyphs[glyph] == part_glyphs[other] &&
                            (positions[glyph] - part_positions[other]).manhattanLength() < 1e-3) {
                            sources[run][glyph].push_back(at);
                        }
                    }
                }
            }
        }
        at += size;
    }
    std::set<std::vector<qsizetype>> named;
    for (qsizetype run = 0; run < runs.size(); ++run) {
        for (qsizetype glyph = 0; glyph < std::ssize(sources[run]); ++glyph) {
            std::vector<qsizetype>& from = sources[run][glyph];
            std::sort(from.begin(), from.end());
            from.erase(std::unique(from.begin(), from.end()), from.end());
            if (from.empty() || !named.insert(from).second) continue;
            const bool is_in_a_row = std::adjacent_find(from.begin(), from.end(), [&](qsizetype left, qsizetype right) {
                                         return left + size_at(left) != right;
                                     }) == from.end();
            Characters& drawn = characters[run][glyph];
            if (is_in_a_row) {
                drawn = {pooled + static_cast<std::uint32_t>(from.front()),
                         static_cast<std::uint32_t>(from.back() + size_at(from.back()) - from.front())};
                continue;
            }
            drawn.at = static_cast<std::uint32_t>(pool.size());
            for (const qsizetype at : from) pool += QStringView(text).sliced(at, size_at(at));
            drawn.size = static_cast<std::uint32_t>(pool.size()) - drawn.at;
        }
    }
    return characters;
}

constexpr std::uint64_t key_of(std::uint64_t font, std::uint64_t glyph) {
    return font << 32 | glyph;
}

/// How far the width of a glyph that the PDF lists may be from the width that it was drawn with, in thousandths of
/// the font size: Qt lists whole numbers.
constexpr double width_tolerance = 2;

/// How many texts after an expected one that the PDF doesn't show as expected are looked at for the run it shows.
constexpr std::size_t texts_looked_ahead = 8;

}  // namespace

/// The texts drawn into a PDF, each with the glyphs that it became and the characters that each of those stands for;
/// and, as the PDF is read back, which glyph each of its codes is.
///
/// Each text is laid out once, however often it is drawn. Reading back, each text object that the pages show is paired
/// with a run of the text at hand, the one expected next first, or with the first run of a text that comes soon after:
/// the same number of glyphs, each code paired with one glyph only and the other way round, a glyph drawn before shown
/// before, each as wide as the font lists it, and the same glyph as the character that Qt's own map gives its code,
/// where it gives one. A text whose runs don't pair up is passed over, and what the pages show of it keeps Qt's map,
/// so that the others still pair.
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

    /// Notes that `text` is drawn in `font`, laid out as `layout`.
    void keep(DrawingFont& font, const QTextLayout& layout, const QString& text) {
        const auto [found, is_new] = font.texts.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
        if (is_new) texts_.push_back(laid_out(layout, text));
        drawn_.push_back(found->second);
    }

    void take_font(int font, const CodeWidths& widths, const std::map<int, QString>& own_texts) override {
        fonts_[font] = {widths, own_texts};
    }

    void take_run(const ShownRun& run) override {
        pair_up(run);
        for (const int code : run.codes) shown_.insert(key_of(static_cast<std::uint32_t>(run.font), code));
        shown_fonts_.insert(run.font);
    }

    std::vector<std::string> maps(const std::vector<std::string>& to_unicode) override {
        std::vector<GlyphTexts> drawn_texts(to_unicode.size());
        for (const auto& [shown, drawn] : shown_to_drawn_) {
            const auto name = names_.find(drawn);
            const auto font = static_cast<std::size_t>(shown >> 32);
            if (name == names_.end() || name->second.is_ambiguous || font >= drawn_texts.size()) continue;
            drawn_texts[font][static_cast<int>(shown & 0xFFFF)] = characters_in(name->second.characters).toString();
        }
        std::vector<std::string> maps;
        for (std::size_t font = 0; font < to_unicode.size(); ++font) {
            maps.push_back(mended_to_unicode(*pdf_, to_unicode[font], drawn_texts[font], characters_));
        }
        return maps;
    }

    void use(const PdfFile& pdf) { pdf_ = &pdf; }

private:
    struct Name {
        Characters characters;
        bool is_ambiguous = false;
    };

    QStringView characters_in(Characters characters) const {
        return QStringView(pool_).sliced(characters.at, characters.size);
    }

    DrawnText laid_out(const QTextLayout& layout, const QString& text) {
        DrawnText drawn{runs_.size(), 0, drawn_.size()};
        for (int number = 0; number < layout.lineCount(); ++number) {
            const QTextLine line = layout.lineAt(number);
            for (const uint character : text.mid(line.textStart(), line.textLength()).toUcs4()) {
                characters_[character] = true;
            }
            const QList<QGlyphRun> all_runs = line.glyphRuns();
            std::vector<bool> is_real_run;
            for (const QGlyphRun& run : all_runs) is_real_run.push_back(face_of(run.rawFont()) != not_embedded);
            const std::optional<QList<QGlyphRun>> runs = runs_in_order_shown(line, all_runs, is_real_run, recorder_);
            if (!runs) drawn.is_known = false;
            const QList<QGlyphRun>& kept = runs ? *runs : all_runs;
            const std::vector<std::vector<Characters>> characters = characters_of(line, text, kept, pool_);
            for (qsizetype run = 0; run < kept.size(); ++run) {
                const QRawFont font = kept[run].rawFont();
                const std::uint32_t face = face_of(font);
                // Qt draws these as outlines: the PDF shows no text of them.
                if (face == not_embedded) continue;
                const QList<quint32> indexes = kept[run].glyphIndexes();
                const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
                if (face >= drawn_faces_.size()) drawn_faces_.resize(face + 1);
                const bool is_first_of_face = drawn_faces_[face].empty();
                runs_.push_back({face, is_first_of_face, glyphs_.size(), static_cast<std::size_t>(indexes.size())});
                ++drawn.run_count;
                std::vector<bool>& drawn_glyphs = drawn_faces_[face];
                if (is_first_of_face) drawn_glyphs.resize(0x10000);
                for (qsizetype glyph = 0; glyph < indexes.size(); ++glyph) {
                    const quint32 index = indexes[glyph];
                    if (index >= drawn_glyphs.size()) drawn_glyphs.resize(std::max<std::size_t>(index + 1, 0x10000));
                    const bool is_first_drawn = !drawn_glyphs[index];
                    drawn_glyphs[index] = true;
                    const double advance = glyph < advances.size() ? advances[glyph].x() : 0;
                    glyphs_.push_back({index, static_cast<float>(advance * 1000 / font.pixelSize()),
                                       characters[static_cast<std::size_t>(run)][glyph], is_first_drawn});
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
            // The PDF embeds one font for each face of a font file, in whatever sizes and weights it is drawn.
            const QByteArray face = font.familyName().toUtf8() + '\0' + font.fontTable("head");
            number = face_numbers_.try_emplace(face, static_cast<std::uint32_t>(face_numbers_.size())).first->second;
            if (number == face_fonts_.size()) face_fonts_.push_back(font);
        }
        faces_.insert(font, number);
        return number;
    }

    static constexpr std::uint32_t not_embedded = UINT32_MAX;

    /// Pairs a run that the pages show with a run of the text at hand that is still to come, the one expected next
    /// first, or with the first run of one of the texts after it, or with none where it is of a text that wasn't kept.
    void pair_up(const ShownRun& shown) {
        if (!runs_to_come_.empty()) {
            // A line's runs may come in another order than they were recorded in, such as where a mark that the
            // layout gives no width stands where the next character begins.
            const std::size_t count = runs_to_come_.size();
            for (std::size_t offset = 0; offset < count; ++offset) {
                const std::size_t run = (at_run_ + offset) % count;
                if (runs_to_come_[run] && pairs(shown, at_text_, run)) return paired_run(run);
            }
            // The rest of a text that went out of step is passed over.
            next_text();
        }
        // Texts that show nothing, such as those of characters that no font has, are passed by.
        while (at_text_ < drawn_.size() && is_empty(texts_[drawn_[at_text_]])) ++at_text_;
        std::size_t looked_at = 0;
        for (std::size_t ahead = at_text_; ahead < drawn_.size() && looked_at < texts_looked_ahead; ++ahead) {
            const DrawnText& text = texts_[drawn_[ahead]];
            if (!text.is_known || text.run_count == 0) continue;
            ++looked_at;
            if (!pairs(shown, ahead, 0)) continue;
            at_text_ = ahead;
            runs_to_come_.assign(text.run_count, true);
            return paired_run(0);
        }
    }

    static bool is_empty(const DrawnText& text) { return text.is_known && text.run_count == 0; }

    void paired_run(std::size_t run) {
        runs_to_come_[run] = false;
        at_run_ = run + 1;
        if (std::ranges::find(runs_to_come_, true) == runs_to_come_.end()) next_text();
    }

    void next_text() {
        ++at_text_;
        at_run_ = 0;
        runs_to_come_.clear();
    }

    /// Whether the font of `face` maps `characters` to its glyph `index`, or can't tell. Qt gives each code of a font
    /// the first character that the font maps to the code's glyph: the two glyphs of a pairing are the same.
    bool may_be(std::uint32_t face, const QString& characters, quint32 index) const {
        const QList<quint32> glyphs = face_fonts_[face].glyphIndexesForString(characters);
        return glyphs.size() != 1 || glyphs.front() == 0 || glyphs.front() == index;
    }

    /// Whether `shown` is the run `run` of the drawing numbered `drawing`; if so, its codes are paired with the run's
    /// glyphs, which name them.
    bool pairs(const ShownRun& shown, std::size_t drawing, std::size_t run) {
        const DrawnText& drawn_text = texts_[drawn_[drawing]];
        if (!drawn_text.is_known || run >= drawn_text.run_count) return false;
        const std::size_t run_number = drawn_text.first_run + run;
        const DrawnRun& drawn = runs_[run_number];
        if (shown.font == ShownRun::unknown_font || shown.codes.size() != drawn.glyph_count) return false;
        // A text drawn again is shown again as it was.
        if (paired_runs_.size() < runs_.size()) paired_runs_.resize(runs_.size());
        ShownRun& paired_before = paired_runs_[run_number];
        if (paired_before.font == shown.font && paired_before.codes == shown.codes) return true;
        // What is first drawn here is drawn here for the first time of all.
        const bool is_first_drawing = drawn_text.first_drawing == drawing;
        if (!pairs_once(face_to_font_, font_to_face_, drawn.face, static_cast<std::uint32_t>(shown.font),
                        is_first_drawing && drawn.is_first_of_face, !shown_fonts_.contains(shown.font))) {
            return false;
        }
        const DrawnGlyph* const glyphs = glyphs_.data() + drawn.first_glyph;
        const auto font = static_cast<std::uint32_t>(shown.font);
        const auto shown_font = fonts_.find(shown.font);
        std::unordered_map<std::uint64_t, std::uint64_t> new_drawn_to_shown;
        std::unordered_map<std::uint64_t, std::uint64_t> new_shown_to_drawn;
        for (std::size_t at = 0; at < shown.codes.size(); ++at) {
            const std::uint64_t glyph = key_of(drawn.face, glyphs[at].index);
            const std::uint64_t code = key_of(font, static_cast<std::uint32_t>(shown.codes[at]));
            const auto known = paired(drawn_to_shown_, new_drawn_to_shown, glyph);
            const auto known_other_way = paired(shown_to_drawn_, new_shown_to_drawn, code);
            if (known || known_other_way) {
                if (known != code || known_other_way != glyph) return false;
                continue;
            }
            // A glyph that was drawn before has been shown before. One that is drawn here for the first time may have
            // been shown by a text that didn't pair.
            if (!(is_first_drawing && glyphs[at].is_first_drawn) && !shown_.contains(code)) return false;
            if (shown_font != fonts_.end()) {
                if (std::abs(shown_font->second.widths.of(shown.codes[at]) - glyphs[at].width) > width_tolerance) {
                    return false;
                }
                const auto own = shown_font->second.own_texts.find(shown.codes[at]);
                if (own != shown_font->second.own_texts.end() && !may_be(drawn.face, own->second, glyphs[at].index)) {
                    return false;
                }
            }
            new_drawn_to_shown.emplace(glyph, code);
            new_shown_to_drawn.emplace(code, glyph);
        }
        paired_before = shown;
        face_to_font_.emplace(drawn.face, font);
        font_to_face_.emplace(font, drawn.face);
        drawn_to_shown_.merge(new_drawn_to_shown);
        shown_to_drawn_.merge(new_shown_to_drawn);
        for (std::size_t at = 0; at < shown.codes.size(); ++at) {
            const Characters characters = glyphs[at].characters;
            if (characters.size == 0) continue;
            Name& name = names_[key_of(drawn.face, glyphs[at].index)];
            if (name.characters.size == 0) name.characters = characters;
            name.is_ambiguous = name.is_ambiguous || characters_in(name.characters) != characters_in(characters);
        }
        return true;
    }

    /// What `key` is paired with so far, also by the pairs of the run at hand.
    static std::optional<std::uint64_t> paired(const std::unordered_map<std::uint64_t, std::uint64_t>& pairs,
                                               const std::unordered_map<std::uint64_t, std::uint64_t>& new_pairs,
                                               std::uint64_t key) {
        if (const auto found = pairs.find(key); found != pairs.end()) return found->second;
        if (const auto found = new_pairs.find(key); found != new_pairs.end()) return found->second;
        return std::nullopt;
    }

    /// Whether a face and a font are, or may become, each other's: a face drawn before has its font shown before.
    static bool pairs_once(const std::unordered_map<std::uint32_t, std::uint32_t>& face_to_font,
                           const std::unordered_map<std::uint32_t, std::uint32_t>& font_to_face, std::uint32_t face,
                           std::uint32_t font, bool is_first_drawn, bool is_first_shown) {
        const auto known = face_to_font.find(face);
        const auto known_other_way = font_to_face.find(font);
        if (known != face_to_font.end() || known_other_way != font_to_face.end()) {
            return known != face_to_font.end() && known_other_way != font_to_face.end() && known->second == font &&
                   known_other_way->second == face;
        }
        return is_first_drawn || !is_first_shown;
    }

    // Drawing.
    PieceRecorder recorder_;
    std::vector<DrawingFont> drawing_fonts_;
    std::size_t last_font_ = 0;
    std::vector<DrawnText> texts_;
    std::vector<DrawnRun> runs_;        ///< of all texts
    std::vector<DrawnGlyph> glyphs_;    ///< of all runs
    QString pool_;                      ///< the characters that glyphs stand for
    std::vector<std::uint32_t> drawn_;  ///< the number of each text drawn, in the order of drawing
    /// For each face, which of its glyphs have been drawn; none where the face hasn't been.
    std::vector<std::vector<bool>> drawn_faces_;
    QHash<QRawFont, std::uint32_t> faces_;
    std::map<QByteArray, std::uint32_t> face_numbers_;
    std::vector<QRawFont> face_fonts_;                            ///< a font of each face
    std::vector<bool> characters_ = std::vector<bool>(0x110000);  ///< which characters have been drawn

    // Reading back.
    const PdfFile* pdf_ = nullptr;
    /// What the PDF tells of each of its fonts.
    struct ShownFont {
        CodeWidths widths;
        std::map<int, QString> own_texts;
    };
    std::map<int, ShownFont> fonts_;
    std::unordered_set<std::uint64_t> shown_;
    std::set<int> shown_fonts_;
    std::size_t at_text_ = 0;
    std::size_t at_run_ = 0;          ///< the run of the text at hand that is expected next
    std::vector<bool> runs_to_come_;  ///< of the text at hand, once one of its runs has been shown
    std::unordered_map<std::uint32_t, std::uint32_t> face_to_font_;
    std::unordered_map<std::uint32_t, std::uint32_t> font_to_face_;
    std::unordered_map<std::uint64_t, std::uint64_t> drawn_to_shown_;
    std::unordered_map<std::uint64_t, std::uint64_t> shown_to_drawn_;
    std::unordered_map<std::uint64_t, Name> names_;
    std::vector<ShownRun> paired_runs_;  ///< what each drawn run was paired with; of unknown font where none
};

TextKeepingPdfWriter::TextKeepingPdfWriter(QIODevice* device)
    : QPdfWriter(device), kept_(std::make_unique<KeptText>()) {}

TextKeepingPdfWriter::~TextKeepingPdfWriter() = default;

void TextKeepingPdfWriter::draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) {
    // The text is laid out and placed as QPainter::drawText lays out and places a text on one line: line ends and
    // tabs are blanks, the line breaks only where the text itself breaks it, as U+2028 does, and of a text of several
    // length variants the first that fits is drawn, or else the last.
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf(QChar(0x9c), start);
        const bool is_last = end < 0;
        QString shown = start == 0 && is_last ? text : text.sliced(start, (is_last ? text.size() : end) - start);
        for (const char blank : {'\n', '\r', '\t'}) shown.replace(QChar(blank), QChar(' '));
        if (shown.isEmpty()) return;
        KeptText::DrawingFont& font = kept_->font_of(painter);
        LaidOutText laid_out(painter, font.leading, shown, alignment, box);
        if (!is_last && !box.contains(laid_out.bounds())) {
            start = end + 1;
            continue;
        }
        kept_->keep(font, laid_out.layout(), shown);
        laid_out.draw(painter);
        return;
    }
}

Result<Done, PdfFault> TextKeepingPdfWriter::write_with_drawn_text(int written, QIODevice& target) {
    const auto pdf = pdf_file();
    if (!pdf) return pdf.error();
    kept_->use(**pdf);
    return (*pdf)->mend_to_unicode_maps(written, target, *kept_);
}

void draw_text(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) {
    if (auto* writer = dynamic_cast<TextKeepingPdfWriter*>(painter.device())) {
        return writer->draw(painter, box, alignment, text);
    }
    painter.drawText(box, static_cast<int>(alignment) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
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
