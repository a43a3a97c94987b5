#include "platform/report/pdf_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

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

/// The characters that each shown glyph was drawn for, by font. Empty unless the pages show the glyphs that were
/// drawn, in the order in which they were drawn: a glyph is then named only where its texts' glyphs were each the
/// font's own glyph for one character, and only if it never stood for two different ones.
std::vector<GlyphTexts> drawn_texts_of(ShownText& shown, GlyphOrder& drawn_order,
                                       const std::vector<TextKeepingPdfWriter::Glyph>& drawn) {
    if (!shown.is_readable || !shown.order.is_same_as(drawn_order)) return {};
    std::vector<GlyphTexts> texts(shown.to_unicode.size());
    for (std::size_t number = 0; number < drawn.size(); ++number) {
        const TextKeepingPdfWriter::Glyph& glyph = drawn[number];
        if (glyph.character == 0 || glyph.is_ambiguous) continue;
        const ShownGlyph& shown_glyph = shown.glyphs[number];
        texts[static_cast<std::size_t>(shown_glyph.font)][shown_glyph.code] = QString::fromUcs4(&glyph.character, 1);
    }
    return texts;
}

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

/// What a glyph reads as that Qt gave a character of compatibility: a radical its ideograph, a Latin ligature such as
/// "ﬃ" its letters. Any other character is itself.
QString plain_form(char32_t character) {
    if (character >= 0xFB00 && character <= 0xFB06) return QChar::decomposition(character);
    const char32_t ideograph = unified_ideograph(character);
    return QString::fromUcs4(&ideograph, 1);
}

/// A font's ToUnicode map with each glyph given the text that was drawn with it, and else Qt's character in its plain
/// form: names hold the ideographs, and a radical rarely, unless it came by mistake from a text copied out of a PDF;
/// "Office" is typed with three letters where the font draws one glyph.
std::string mended_to_unicode(const PdfFile& pdf, const std::string& written, const GlyphTexts& drawn_texts,
                              const std::set<char32_t>& characters) {
    if (written.empty()) return {};
    GlyphTexts entries = pdf.read_to_unicode(written);
    for (auto& [code, text] : entries) {
        if (text.size() != 1) continue;
        const char32_t compatible = text.front().unicode();
        const QString plain = plain_form(compatible);
        const QList<uint> plain_characters = plain.toUcs4();
        const bool is_plain_drawn =
            std::ranges::all_of(plain_characters, [&](uint c) { return characters.contains(c); });
        if (plain == text || (characters.contains(compatible) && !is_plain_drawn)) continue;
        text = plain;
    }
    for (const auto& [code, text] : drawn_texts) entries[code] = text;
    return to_unicode_map(entries);
}

/// A text laid out on one line, or on the lines that its own separators make, and placed in a box: vertically
/// centred, horizontally as aligned, and not clipped.
class LaidOutText {
public:
    LaidOutText(const QPainter& painter, const QString& text, Qt::Alignment alignment, const QRectF& box)
        : layout_(text, painter.font()), alignment_(visual(alignment, painter.layoutDirection())), box_(box) {
        QTextOption option;
        option.setTextDirection(painter.layoutDirection());
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        const qreal leading = QFontMetricsF(painter.font()).leading();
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

}  // namespace

void TextKeepingPdfWriter::draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text) {
    // The text is laid out and placed as QPainter::drawText lays out and places a text on one line: line ends and
    // tabs are blanks, the line breaks only where the text itself breaks it, as U+2028 does, and of a text of several
    // length variants the first that fits is drawn, or else the last.
    const QStringList variants = text.split(QChar(0x9c));
    for (qsizetype variant = 0; variant < variants.size(); ++variant) {
        QString shown = variants[variant];
        for (QChar& unit : shown) {
            if (unit == '\n' || unit == '\r' || unit == '\t') unit = ' ';
        }
        if (shown.isEmpty()) return;
        LaidOutText laid_out(painter, shown, alignment, box);
        if (variant + 1 < variants.size() && !box.contains(laid_out.bounds())) continue;
        keep(laid_out.layout(), shown);
        laid_out.draw(painter);
        return;
    }
}

void TextKeepingPdfWriter::keep(const QTextLayout& layout, const QString& text) {
    struct DrawnGlyph {
        std::uint64_t key;
        char32_t character;
    };
    std::vector<DrawnGlyph> drawn;
    // Each glyph stands for one character only where every run's glyphs are its font's own for the characters in
    // turn. Ligatures, composed accents and reordered scripts leave Qt's characters.
    bool is_one_for_one = true;
    for (int number = 0; number < layout.lineCount(); ++number) {
        const QTextLine line = layout.lineAt(number);
        QString piece_of_line = text.mid(line.textStart(), line.textLength());
        while (!piece_of_line.isEmpty() &&
               (piece_of_line.back() == QChar::LineSeparator || piece_of_line.back() == QChar::ParagraphSeparator)) {
            piece_of_line.chop(1);
        }
        const QList<uint> code_points = piece_of_line.toUcs4();
        const std::vector<char32_t> characters(code_points.begin(), code_points.end());
        characters_.insert(characters.begin(), characters.end());
        qsizetype next = 0;
        // The line's runs come in the order of drawing; the layout's would join the runs of each font.
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QList<quint32> indexes = run.glyphIndexes();
            const qsizetype count = std::min(indexes.size(), std::ssize(characters) - next);
            const QString piece = QString::fromUcs4(characters.data() + next, count);
            is_one_for_one =
                is_one_for_one && count == indexes.size() && run.rawFont().glyphIndexesForString(piece) == indexes;
            const std::uint64_t face = face_of(run.rawFont());
            for (qsizetype at = 0; at < indexes.size(); ++at) {
                // A box, the glyph of a character that the font lacks, stands for no character.
                const bool is_named = at < count && indexes[at] != 0;
                drawn.push_back({face << 32 | indexes[at], is_named ? characters[next + at] : 0});
            }
            next += count;
        }
        is_one_for_one = is_one_for_one && next == std::ssize(characters);
    }

    for (const DrawnGlyph& glyph : drawn) {
        const std::uint32_t number = order_.add(glyph.key);
        if (number == glyphs_.size()) glyphs_.emplace_back();
        Glyph& known = glyphs_[number];
        if (!is_one_for_one || glyph.character == 0) continue;
        if (known.character == 0) known.character = glyph.character;
        known.is_ambiguous = known.is_ambiguous || known.character != glyph.character;
    }
}

std::uint64_t TextKeepingPdfWriter::face_of(const QRawFont& font) {
    if (const auto found = faces_.constFind(font); found != faces_.constEnd()) return *found;
    // The PDF embeds one font for each face of a font file, in whatever sizes and weights it is drawn.
    const QByteArray face = font.familyName().toUtf8() + '\0' + font.fontTable("head");
    const std::uint64_t number = face_numbers_.try_emplace(face, face_numbers_.size()).first->second;
    faces_.insert(font, number);
    return number;
}

Result<Done, PdfFault> TextKeepingPdfWriter::write_with_drawn_text(int written, QIODevice& target) {
    const auto pdf = pdf_file();
    if (!pdf) return pdf.error();
    return (*pdf)->mend_to_unicode_maps(written, target, [&](ShownText& shown) {
        const std::vector<GlyphTexts> drawn_texts = drawn_texts_of(shown, order_, glyphs_);
        std::vector<std::string> maps;
        for (std::size_t font = 0; font < shown.to_unicode.size(); ++font) {
            maps.push_back(mended_to_unicode(**pdf, shown.to_unicode[font],
                                             font < drawn_texts.size() ? drawn_texts[font] : GlyphTexts{},
                                             characters_));
        }
        return maps;
    });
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
