#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QRawFont>
#include <QTableView>
#include <QTextLayout>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "forms/forms.h"
#include "platform/report/appearance.h"
#include "platform/report/pages.h"
#include "platform/report/units.h"
#include "results/sheets.h"
#include "state/globals.h"
#include "support/site.h"

namespace pavex {
namespace {

/// A screen-sized paint device that keeps each text drawn on it with the font it was drawn in.
class DrawnTexts : public QPaintDevice {
public:
    struct Text {
        QString text;
        QFont font;
    };

    QPaintEngine* paintEngine() const override { return &engine_; }

    /// The font of the first text drawn that holds the character.
    std::optional<QFont> font_of(char32_t character) const {
        const QString wanted = QString::fromUcs4(&character, 1);
        const auto found =
            std::ranges::find_if(engine_.texts, [&](const Text& each) { return each.text.contains(wanted); });
        if (found == engine_.texts.end()) return std::nullopt;
        return found->font;
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        constexpr int width = 1920;
        constexpr int height = 1080;
        constexpr int dpi = 96;
        switch (metric) {
            case PdmWidth: return width;
            case PdmHeight: return height;
            case PdmWidthMM: return qRound(width * 25.4 / dpi);
            case PdmHeightMM: return qRound(height * 25.4 / dpi);
            case PdmNumColors: return std::numeric_limits<int>::max();
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return dpi;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return qRound(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Claims every feature, so that the painter hands it texts as texts instead of as outlines.
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice* /*device*/) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& /*state*/) override {}
        void drawPixmap(const QRectF& /*r*/, const QPixmap& /*pm*/, const QRectF& /*sr*/) override {}
        void drawPath(const QPainterPath& /*path*/) override {}
        void drawPolygon(const QPointF* /*points*/, int /*count*/, PolygonDrawMode /*mode*/) override {}
        void drawTextItem(const QPointF& /*p*/, const QTextItem& item) override {
            texts.push_back({item.text(), item.font()});
        }
        Type type() const override { return User; }

        std::vector<Text> texts;
    };
    mutable Engine engine_;
};

/// The family whose glyph Qt draws for the character in the font; empty where it can only draw a box.
QString family_drawing(char32_t character, const QFont& font) {
    QTextLayout layout(QString::fromUcs4(&character, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs[0].glyphIndexes().value(0) == 0) return {};
    return runs[0].rawFont().familyName();
}

class RareNames : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({3}, 3);
        // 𠀀, 𪚥 and 𠄀 are of CJK Extension B, which Noto lacks, and BabelStone Han lacks 𠄀; ą and Tibetan are not in
        // Noto Sans CJK either.
        sql("update t_pavex set kc1 = xh");
        sql("update t_pavex set xm1 = '𠀀田𠄀', xm2 = '𪚥高' where xh = 2");
        sql("update t_pavex set xm1 = 'Wąs', xm2 = 'བཀྲ' where xh = 3");
        start();
    }

    static QWidget* display() {
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (each->objectName() == "w_cqxs_dg") return each->findChild<QWidget*>("dw_1");
        }
        return nullptr;
    }
};

TEST_F(RareNames, AreDrawnOnTheSheetRosterAndDisplayWhileCommonCharactersStayInNoto) {
    DrawnTexts sheet;
    DataStore sheet_rows;
    sheet_rows.set_trans_object(sqlca);
    ASSERT_TRUE(prepare_sheet(sheet_rows, 1, rows("dw_1"), rows("dw_4")));
    {
        QPainter painter(&sheet);
        const int a4_height = 4490;
        Pages(sheet_rows, a4_height).paint(painter, 1);
    }

    DrawnTexts grid;
    find("dw_2")->findChild<QTableView*>()->viewport()->render(&grid);

    DrawnTexts shown;
    click("pb_19");
    ASSERT_NE(display(), nullptr);
    display()->render(&shown);

    const std::pair<char32_t, const char*> expected[] = {
        {U'𠀀', "BabelStone Han"},   {U'𪚥', "BabelStone Han"},  {U'𠄀', "HanaMinB"},   {U'田', "Noto Sans CJK SC"},
        {U'高', "Noto Sans CJK SC"}, {U'W', "Noto Sans CJK SC"}, {U'ą', "DejaVu Sans"}, {U'ཀ', "Noto Serif Tibetan"}};
    for (const auto& [place, texts] : {std::pair("sheet", &sheet), {"roster", &grid}, {"display", &shown}}) {
        for (const auto& [character, family] : expected) {
            const QString name = QString::fromUcs4(&character, 1);
            const std::optional<QFont> font = texts->font_of(character);
            ASSERT_TRUE(font) << place << ": " << name.toStdString() << " is not drawn";
            EXPECT_EQ(family_drawing(character, *font), QString(family)) << place << ": " << name.toStdString();
        }
    }
}

TEST(FittedText, ANameOnTwoLinesIsSplitBetweenItsClustersOnly) {
    // Each name as its clusters: an emoji, a flag, a skin colour or a family beside letters of scripts whose clusters
    // Qt's finder tailors, and where a split at the middle of the width would fall into the emoji.
    const QStringList names[] = {
        {"ক", "ক", "ক", "ক", "ক", "ক", "ক", "😀", "ক", "ক", "ক", "ক", "ক", "ক"},
        {"ক", "ক", "ক", "ক", "ক", "ক", "😀\uFE0F", "ক", "ক", "ক", "ক", "ক", "ক"},
        {"ก", "ก", "ก", "ก", "ก", "🇨🇳", "🇯🇵", "ก", "ก", "ก", "ก", "ก"},
        {"ก", "ก", "ก", "ก", "ก", "🇨🇳", "ก", "ก", "ก", "ก", "ก"},
        {"क", "क", "क", "क", "क", "क", "👍🏽", "क", "क", "क", "क", "क", "क"},
        {"ក", "ក", "ក", "ក", "ក", "👨\u200D👩\u200D👧", "ក", "ក", "ក", "ក", "ក"},
        {"ཀ", "ཀ", "ཀ", "ཀ", "ཀ", "𠀀", "ཀ", "ཀ", "ཀ", "ཀ", "ཀ"},
        {"A", "n", "n", "a", "\U0001F600", "N", "g", "u", "y", "e\u0302\u0303", "n"},
    };
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(layout_font());
    for (const QStringList& clusters : names) {
        const QString name = clusters.join("");
        std::vector<qsizetype> ends;
        for (qsizetype count = 1; count < clusters.size(); ++count)
            ends.push_back(clusters.first(count).join("").size());
        EXPECT_TRUE(std::ranges::find(ends, middle_of(name, painter)) != ends.end())
            << name.toStdString() << " is split after " << middle_of(name, painter) << " units";
    }
    EXPECT_EQ(middle_of("\U0001F600", painter), 0);
    EXPECT_EQ(middle_of("a\u0301\u0302", painter), 0);
}

/// Where the painter's ink falls outside the rectangle of the image, as a text for a message; empty if nowhere.
QString ink_outside(const QImage& image, const QRect& inside) {
    QRect outside;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!inside.contains(x, y) && image.pixel(x, y) != qRgb(255, 255, 255)) outside |= QRect(x, y, 1, 1);
        }
    }
    if (outside.isNull()) return {};
    return QString("ink from %1,%2 to %3,%4 outside %5,%6 to %7,%8")
        .arg(outside.left())
        .arg(outside.top())
        .arg(outside.right())
        .arg(outside.bottom())
        .arg(inside.left())
        .arg(inside.top())
        .arg(inside.right())
        .arg(inside.bottom());
}

TEST(FittedText, ItsInkStaysInsideItsCell) {
    // Marks with no letter before them, a mark that the font draws after its letter, letters wider than a font size,
    // and a deep stack.
    const char* const texts[] = {
        "\u1AB9\u0317", "\u1AB9\u0317理工类第1考场", "王\u0301", "张三丰\u0301", "กั", "கௌௌவ", "கௌௌவ கௌௌவ", "A\u0489",
        "བསྒྲུབས་"};
    const Form sheet = d_cqxs_dy(1);
    for (const char* const cell_name : {"xm1_1", "kcmc_1"}) {
        const FormObject& cell = sheet.object(cell_name);
        const QSizeF size = exact_pixels(cell.box).size();
        // As printed, and as the display blows it up.
        for (const double scale : {1.0, 3.0}) {
            for (const Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}) {
                for (const char* const text : texts) {
                    const QPoint margin(40, 40);
                    QImage image((size * scale).toSize() + QSize(2 * margin.x(), 2 * margin.y()), QImage::Format_RGB32);
                    image.fill(Qt::white);
                    QPainter painter(&image);
                    painter.translate(margin);
                    painter.scale(scale, scale);
                    painter.setFont(layout_font(cell.style));
                    draw_fitted_text(painter, QRectF(QPointF(), size), alignment, QString::fromUtf8(text));
                    // Smoothed edges may shade the pixels that the cell's edge crosses.
                    const QRect inside = painter.transform().mapRect(QRectF(QPointF(), size)).toAlignedRect();
                    painter.end();
                    EXPECT_EQ(ink_outside(image, inside), QString())
                        << text << " in " << cell_name << " at " << scale << ", aligned " << alignment;
                }
            }
        }
    }
}

/// The sign-in sheet and the display of session 1, as pictures.
class TypedApart : public Site {
protected:
    std::pair<QImage, QImage> pictures_of(const QStringList& names) {
        sql("update t_pavex set kc1 = xh, xm1 = '" + names[0].toStdString() + "', xm2 = '" + names[1].toStdString() +
            "' where xh = 1");
        sql("update t_pavex set kc1 = xh, xm1 = '" + names[2].toStdString() + "', xm2 = '甲' where xh = 2");
        sql("insert into t_kcxx (xh, kcmc) values (1, '" + names[3].toStdString() + "'), (2, '第2考场')");
        start();
        DataStore sheet_rows;
        sheet_rows.set_trans_object(sqlca);
        EXPECT_TRUE(prepare_sheet(sheet_rows, 1, rows("dw_1"), rows("dw_4")));
        QImage sheet(794, 1123, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        {
            QPainter painter(&sheet);
            const int a4_height = 4490;
            Pages(sheet_rows, a4_height).paint(painter, 1);
        }
        // Without the footer, which tells the time of printing.
        sheet = sheet.copy(0, 0, sheet.width(), sheet.height() / 2);
        click("pb_19");
        QWidget* display = nullptr;
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (each->objectName() == "w_cqxs_dg") display = each->findChild<QWidget*>("dw_1");
        }
        EXPECT_NE(display, nullptr);
        const QImage shown = display ? display->grab().toImage() : QImage();
        sql("delete from t_kcxx");
        return {sheet, shown};
    }
};

TEST_F(TypedApart, MarksTypedApartFromTheirLetterAreDrawnAsTheLetterTypedWithThemAndStoredAsTyped) {
    prepare({2}, 2);
    const QStringList apart = {"Nguye\u0302\u0303n", "Tra\u0302\u0300n", "Lu\u0308\u030C N\u0300g", "A\u030A\u0301楼"};
    const QStringList together = {"Nguyễn", "Trần", "Lǚ Ǹg", "Ǻ楼"};
    const auto [sheet, display] = pictures_of(apart);
    EXPECT_EQ(query("select xm1 || xm2 from t_pavex where xh = 1"), apart[0] + apart[1]);
    const auto [composed_sheet, composed_display] = pictures_of(together);
    EXPECT_TRUE(sheet == composed_sheet) << "on the sheet";
    EXPECT_TRUE(display == composed_display) << "on the display";
    // A text that Unicode doesn't compose is drawn as typed: so is a compatibility ideograph, which its canonical
    // form would change.
    EXPECT_EQ(drawn_form("q\u0302\u0303 \uF900\u0301 \u0301a"), "q\u0302\u0303 \uF900\u0301 \u0301a");
}

}  // namespace
}  // namespace pavex
