#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/report/appearance.h"
#include "platform/report/code_point.h"
#include "platform/report/line_glyphs.h"
#include "support/site.h"

namespace pavex {
namespace {

/// The glyphs of runs with where they stand and the face they come from, in an order of their own.
using Placed = std::vector<std::tuple<QString, quint32, double, double>>;

Placed placed(const QList<QGlyphRun>& runs) {
    Placed glyphs;
    for (const QGlyphRun& run : runs) {
        const QString face = run.rawFont().familyName() + ' ' + run.rawFont().styleName();
        for (qsizetype at = 0; at < run.glyphIndexes().size(); ++at) {
            glyphs.emplace_back(face, run.glyphIndexes()[at], run.positions()[at].x(), run.positions()[at].y());
        }
    }
    std::ranges::sort(glyphs);
    return glyphs;
}

TEST(LineGlyphs, GiveEachCharacterAndPieceTheGlyphsThatTheLineGives) {
    // Ligatures, marks stacked and apart, vowel signs before their consonant, emoji and flags beyond the BMP, scripts
    // in three fonts, both directions with digits between, invisible marks, a tab, and a name long enough to break
    // over several lines. Qt places the glyphs after a soft hyphen otherwise for a piece than for its line.
    const QStringList texts = {
        "Office ffi",
        "Nguye\u0302\u0303n Tra\u0302\u0300n",
        "किशोर தமிழ்செல்வி ကေသီ धर्म",
        "王🇨🇳 👣\uFE0F 1\uFE0F\u20E3 𠮷田 葛\U000E0100",
        "abc שלום 123 علي 456 مُحَمَّد",
        "ئابدۇرەھىم ئابدۇكېرىم لا إله",
        "a\u200Eb\u200Fc g\u200Dh",
        "a\tb ߒߞߏ",
        QString("தமிழ் 😀 abc 王 علي कि ").repeated(12),
    };
    for (const QString& text : texts) {
        QTextLayout layout(text, layout_font());
        QTextOption option;
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(900);
        layout.endLayout();
        for (int number = 0; number < layout.lineCount(); ++number) {
            const QTextLine line = layout.lineAt(number);
            const LineGlyphs glyphs(layout, number);
            ASSERT_TRUE(glyphs.is_known()) << text.toStdString() << ", line " << number;
            EXPECT_EQ(placed(glyphs.runs()), placed(line.glyphRuns())) << text.toStdString();
            const qsizetype end = line.textStart() + line.textLength();
            for (qsizetype at = line.textStart(); at < end;) {
                const qsizetype size = code_point_at(text, at).size;
                const QList<QGlyphRun> own = line.glyphRuns(static_cast<int>(at), static_cast<int>(size));
                QList<QGlyphRun> found;
                for (const LineGlyphs::Glyph& glyph : glyphs.of_character(at, size)) {
                    QGlyphRun one = glyphs.runs()[glyph.run];
                    one.setGlyphIndexes({one.glyphIndexes()[glyph.at]});
                    one.setPositions({one.positions()[glyph.at]});
                    found.push_back(one);
                }
                const std::string where = text.toStdString() + ", at " + std::to_string(at);
                EXPECT_EQ(placed(found), placed(own)) << where;
                if (!own.isEmpty()) {
                    EXPECT_EQ(glyphs.is_from_right(at), own.front().isRightToLeft()) << where;
                }
                at += size;
            }
            // Pieces in one direction, and the whole line.
            for (qsizetype from = line.textStart(); from < end; from += 7) {
                const qsizetype length = std::min<qsizetype>(7, end - from);
                EXPECT_EQ(placed(glyphs.of_piece(from, length)),
                          placed(line.glyphRuns(static_cast<int>(from), static_cast<int>(length))))
                    << text.toStdString() << ", from " << from;
            }
        }
    }
}

}  // namespace
}  // namespace pavex
