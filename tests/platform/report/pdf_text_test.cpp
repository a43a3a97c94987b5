#include <QBuffer>
#include <QGlyphRun>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <functional>

#include "platform/report/appearance.h"
#include "platform/report/pdf_text.h"
#include "support/site.h"

namespace pavex {
namespace {

class PdfText : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({3}, 3);
        sql("update t_pavex set xm1 = '一页乙高', xm2 = '工人之言' where xh = 1");
        // 𠀀 and 𪚥 come from a font behind the main one, so that one name is drawn in two fonts.
        sql("update t_pavex set xm1 = '𠮷田', xm2 = '言𠀀生𪚥' where xh = 2");
        // A line separator in a name breaks its line, and takes no other name's text with it.
        sql("update t_pavex set xm1 = '王\u2028五' where xh = 3");
        sql("update t_pavex set kc1 = xh");
        // "ffi" is drawn as one glyph: that text can't be paired glyph for glyph, and those after it still are.
        sql("update t_kdxx set ksmc = '高一年级期中考试', kdmc = 'Office 第一中学'");
        start();
    }
};

TEST_F(PdfText, APrintedSheetReadsBackAsDrawn) {
    const QString text = printed_sign_in_sheet(root.filePath("sheet.pdf"));
    for (const char* drawn :
         {"一页乙高", "工人之言", "𠮷田", "言𠀀生𪚥", "高一年级期中考试", "Office", "第一中学", "第1页,共 1页"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(drawn))) << drawn << " in:\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QRegularExpression("[\u2E80-\u2FDF]"))) << text.toStdString();
}

TEST_F(PdfText, NamesInEveryScriptReadBackBesideTheRareCharacters) {
    // A name with digits, one with a mark that the layout gives no width, names written from the right, and a name in
    // a script that no installed font draws, which Qt draws as boxes: Thaana, whose only font lacks what Qt needs.
    sql("update t_pavex set xm1 = 'A101 ދިވެހި', xm2 = 'Zhang\u200E 王五' where xh = 1");
    sql("update t_pavex set xm1 = 'ئابدۇرېھىم ئەمەت', xm2 = 'abc שלום 123' where xh = 3");
    const QString text = printed_sign_in_sheet(root.filePath("sheet.pdf"));
    for (const char* drawn :
         {"A101", "王五", "𠮷田", "言𠀀生𪚥", "ئابدۇرېھىم", "ئەمەت", "abc", "שלום", "123", "Office"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(drawn))) << drawn << " in:\n" << text.toStdString();
    }
}

/// The text of the PDF that `written` holds as a viewer reads it, with the update that `writer` appends for what it
/// kept. A reader that has to repair the file says so.
QString read_back_mended(TextKeepingPdfWriter& writer, QFile& written, const QStringList& options = {}) {
    written.flush();
    QBuffer update;
    update.open(QIODevice::WriteOnly);
    if (const auto put_right = writer.write_with_drawn_text(written.handle(), update); !put_right) {
        return put_right.error().reason;
    }
    written.seek(0);
    QProcess reader;
    reader.start("pdftotext", options + QStringList{"-", "-"});
    reader.write(written.readAll() + update.data());
    reader.closeWriteChannel();
    reader.waitForFinished();
    return QString::fromUtf8(reader.readAllStandardOutput() + reader.readAllStandardError());
}

/// A PDF written by `writer` to `file`, on whose pages `draw` draws with a painter in the report's font.
void write_pdf(QPdfWriter& writer, QIODevice& file, const std::function<void(QPainter&)>& draw, bool bold = false) {
    QPainter painter(&writer);
    painter.scale(writer.logicalDpiX() / 96.0, writer.logicalDpiY() / 96.0);
    painter.setFont(layout_font(Face::Tahoma, 12, bold));
    draw(painter);
    painter.end();
    if (auto* on_disk = qobject_cast<QFileDevice*>(&file)) on_disk->flush();
}

QRectF line_box(int line) {
    return {20, 20 + 30.0 * line, 600, 24};
}

/// The text of a PDF with a page for each list of strings, drawn one below the other in the report's font.
QString read_back_pages(const QList<QStringList>& pages, bool bold = false, const QStringList& options = {}) {
    QTemporaryFile written;
    written.open();
    TextKeepingPdfWriter writer(&written);
    write_pdf(
        writer, written,
        [&](QPainter& painter) {
            for (const QStringList& texts : pages) {
                if (&texts != &pages.front()) writer.newPage();
                for (int line = 0; line < texts.size(); ++line) {
                    draw_fitted_text(painter, line_box(line), Qt::AlignLeft, texts[line]);
                }
            }
        },
        bold);
    return read_back_mended(writer, written, options);
}

/// The text of a PDF that the strings were drawn into, one below the other on one page.
QString read_back(const QStringList& texts, bool bold = false, const QStringList& options = {}) {
    return read_back_pages({texts}, bold, options);
}

TEST(DrawnText, PairsUpPastTextsThatAreNotAGlyphForEachCharacter) {
    // A ligature, a composed accent, a variation selector, a joiner, a tab, a line end, the separators of lines and
    // paragraphs, which break the line, a trailing blank, a script written from the right and a bold that the font
    // behind lacks, drawn twice, before a character that only the pairing brings back.
    const QString text = read_back({"Office", "e\u0301", "葛\U000E0100", "a\u200Db", "a\tb", "a\nb", "a\u2028b",
                                    "甲\u2029乙\u2028\u2028丙", "a ", "שלום", "𠀀", "𠮷田"},
                                   true);
    EXPECT_TRUE(text.contains("𠮷田")) << text.toStdString();
    EXPECT_TRUE(text.contains("Office")) << text.toStdString();
}

/// The words of a text, in any order: a reader puts the words of a line in both directions in an order of its own.
QStringList words_of(QString text) {
    text.remove(QRegularExpression("[\u202A-\u202E]"));
    QStringList words = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    words.sort();
    return words;
}

TEST(DrawnText, ReadsBackAsStoredInEveryScript) {
    // Digits after Latin letters have glyphs of their own, which the font's map of characters doesn't list; Arabic
    // letters take a form for their place in the word; a variation selector and a byte order mark are drawn with a
    // blank glyph; and the runs of a line in both directions are shown in the order typed, not in the order that they
    // stand in.
    const QStringList stored = {
        "A101",
        "x 2024",
        "B3-204",
        "Zhang San 2",
        "Room 5",
        "王五12",
        "ئابدۇرېھىم ئەمەت",
        "abc שלום 123",
        "العربية mixed 中文",
        "葛\U000E0100",
        "\uFEFFbom",
        "\uFEFF𠮷田",
        "e\u0301",
        "Office",
        "😀",
        "𠮷田",
    };
    QStringList read = read_back(stored).split('\n', Qt::SkipEmptyParts);
    read.removeAll("\f");
    ASSERT_EQ(read.size(), stored.size()) << read.join('|').toStdString();
    for (qsizetype line = 0; line < stored.size(); ++line) {
        EXPECT_EQ(words_of(read[line]), words_of(drawn_form(stored[line]))) << read[line].toStdString();
    }
}

QByteArray streams_of(const QByteArray& pdf);

/// The words of each page of a PDF's text as pdftotext reads them with `-raw -bbox`, in the order of the content,
/// one after the other: a word written from the right then keeps the order of its characters.
QStringList words_of_pages(const QString& html) {
    QStringList pages;
    static const QRegularExpression element(R"(<(page|word)[^>]*>([^<]*))");
    for (const QRegularExpressionMatch& found : element.globalMatch(html)) {
        if (found.capturedView(1) == u"page") {
            pages.append(QString());
        } else if (!pages.isEmpty()) {
            pages.back() += found.captured(2).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">");
        }
    }
    return pages;
}

/// A text as readers give it when they give its characters in order: without blanks, separators of lines and
/// paragraphs, and the marks that a reader puts where it reorders a piece written from the right, and with its marks
/// in the order that Unicode holds for the same.
QString in_order(const QString& text) {
    return QString(text)
        .remove(QRegularExpression("[ \n\u2028\u2029\u202A-\u202E]"))
        .normalized(QString::NormalizationForm_D);
}

TEST(DrawnText, NamesThatShareGlyphsReadEachAsItsOwn) {
    // Marks that the layout draws in runs of their own, glyphs that draw different characters in different names, a
    // blank glyph that draws each invisible mark, characters beyond the BMP without a character in Qt's map, and a
    // hyphen that the date shares. A soft hyphen draws nothing, before letters that other names draw too. N'Ko and
    // Arabic share a font, as do a symbol after a letter written from the right and the Arabic after it. Vowel signs
    // stand before their consonant and a reph after it, marks stand in another order than typed, and a keycap's
    // selector stands before its mark. Names written from the right hold digits, Latin letters or a symbol of another
    // font, which stand on the other side of the piece that they follow, or are made to stand from the left.
    const QList<QStringList> sheets = {
        {"ສົມພອນ ແກ້ວ", "שָׁלוֹם", "مُحَمَّد", "Nguye\u0302\u0303n", "王🇨🇳", "\u05D1\u05B2", "🇨🇳"},
        {"می‌خواهم", "مُحَمَّد", "\u05E5\u05B7n", "\u05E5\u05B9", "｀", "‵"},
        {"葛\U000E0100飾", "辻\U000E0100", "a\u200Eb", "c\u200Fd", "g\u200Dh", "👣", "👣\uFE0F"},
        {"𠀁", "𠀀𤭢 اً", "𠀂𠂈", "\u06C1\u06C8\u064C", "丙", "ก", "\u0F40\u0F52", "𮎋", "\u0631\u0650\u06D2"},
        {"2026-12-30", "a\u2011b", "张\u2028三三三", "李\u2029四"},
        {"cd", "Ab\u00ADcd", "李\u00AD四五", "四五", "\u00ADx", "Of\u00ADfi\u00ADce"},
        {"ߒߞߏ", "علي", "ئابدۇرەھىم ئابدۇكېرىم", "مُحَمَّد"},
        {"\u05D3A\u2698\uFE0F", "\u0679\u0646", "\u0628\u0627", "مُحَمَّد"},
        {"किशोर", "কিরণ", "বেলাল", "கொடி", "தமிழ்செல்வி", "കേരളം", "ကေသီ", "မြန်မာ", "ਕਿਰਨ", "કિરણ", "កែវ", "धर्म",
         "1\uFE0F\u20E3", "\u0645\u0651\u064E"},
        {"علي 123", "محمد Ali", "٣٤٥ احمد", "abc שלום 123", "العربية mixed 中文", "\u202D瘽שלום\u202C", "\u202Dשלום"},
    };
    for (const QStringList& names : sheets) {
        // A page for each name: a reader puts a name's marks and a piece written from the right on lines of their own.
        QList<QStringList> pages;
        for (const QString& name : names) pages.append({name});
        const QStringList read = read_back_pages(pages, false, {"-raw"}).split('\f');
        ASSERT_GE(read.size(), names.size()) << read.join('|').toStdString();
        for (qsizetype page = 0; page < names.size(); ++page) {
            EXPECT_EQ(in_order(read[page]), in_order(drawn_form(names[page])))
                << names[page].toStdString() << " read as " << read[page].toStdString();
            // A name reads whole, on one line, unless it holds a separator that breaks its line.
            const bool is_broken = names[page].contains(QRegularExpression("[\u2028\u2029]"));
            EXPECT_TRUE(is_broken || !read[page].trimmed().contains('\n'))
                << names[page].toStdString() << " read on several lines as " << read[page].toStdString();
        }
    }
    // The separators are kept in the file's text, where they stand in the names.
    QBuffer written;
    written.open(QIODevice::ReadWrite);
    QTemporaryFile draft;
    draft.open();
    TextKeepingPdfWriter writer(&draft);
    write_pdf(writer, draft, [&](QPainter& painter) {
        draw_fitted_text(painter, line_box(0), Qt::AlignLeft, "张\u2028三");
        draw_fitted_text(painter, line_box(1), Qt::AlignLeft, "李\u2029四");
    });
    ASSERT_TRUE(writer.write_with_drawn_text(draft.handle(), written));
    const QByteArray text = streams_of(written.data()).toLower();
    EXPECT_TRUE(text.contains("2028") && text.contains("2029")) << text.toStdString();
}

/// What `program` gives of the PDF file that the texts were drawn into, one below the other on one page, with the
/// update for what was kept: its output, and what it said on its standard error. The file's name is given between
/// the arguments `before` and `after`.
std::pair<QString, QString> read_by(const QString& program, const QStringList& before, const QStringList& after,
                                    const QStringList& texts) {
    QTemporaryFile written;
    written.open();
    TextKeepingPdfWriter writer(&written);
    write_pdf(writer, written, [&](QPainter& painter) {
        for (int line = 0; line < texts.size(); ++line) {
            draw_fitted_text(painter, line_box(line), Qt::AlignLeft, texts[line]);
        }
    });
    written.seek(written.size());
    if (const auto put_right = writer.write_with_drawn_text(written.handle(), written); !put_right) {
        return {{}, put_right.error().reason};
    }
    written.flush();
    QProcess reader;
    reader.start(program, before + QStringList{written.fileName()} + after);
    reader.waitForFinished();
    return {QString::fromUtf8(reader.readAllStandardOutput()), QString::fromUtf8(reader.readAllStandardError())};
}

TEST(DrawnText, AGlyphsSharedEntryHoldsOnlyWhatEachOfItsPlacesHoldsAndWhatEveryReaderTakes) {
    // The glyph of b is drawn with a mark of direction after it in one name only, and that of 葛 only with four
    // selectors, nine units, which mupdf takes for too many. Readers that pass over the places' own texts read the
    // entries.
    const QStringList names = {"a\u200Eb\u200Fc", "ab\u200Ccd", "葛\U000E0100\U000E0101\U000E0102\U000E0103"};
    const auto [by_mutool, told_by_mutool] = read_by("mutool", {"draw", "-F", "txt", "-o", "-"}, {}, names);
    EXPECT_FALSE(told_by_mutool.contains("one to many")) << told_by_mutool.toStdString();
    QStringList lines = by_mutool.split('\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    ASSERT_EQ(lines.size(), names.size()) << by_mutool.toStdString();
    for (qsizetype line = 0; line < names.size(); ++line) {
        for (const uint character : lines[line].toUcs4()) {
            EXPECT_TRUE(character == ' ' || names[line].toUcs4().contains(character))
                << names[line].toStdString() << " reads " << lines[line].toStdString() << " in mutool";
        }
        EXPECT_TRUE(lines[line].contains(names[line].front())) << lines[line].toStdString();
    }
    // Where a place holds more than its glyph's entry, it carries it in its span.
    const QStringList words = words_of_pages(read_by("pdftotext", {"-raw", "-bbox"}, {"-"}, names).first);
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words.front(), in_order(names.join(""))) << words.front().toStdString();
}

TEST(DrawnText, AFontWhoseMapQtWritesWrongStillReadsBack) {
    // Qt writes the map of a font that needs more than a hundred entries of one kind with bytes that no reader takes.
    const QRawFont font = QRawFont::fromFont(QFont("BabelStone Han"));
    const auto is_drawn = [&](char32_t character) { return font.supportsCharacter(character); };
    QList<QStringList> pages(5);
    for (char32_t ideograph = U'\U00020000', own = U'\uE000'; pages.back().size() < 30; ++ideograph, ++own) {
        while (!is_drawn(ideograph)) ++ideograph;
        while (!is_drawn(own)) ++own;
        const std::array characters{ideograph, own};
        for (QStringList& page : pages) {
            if (page.size() < 30) {
                page << QString::fromUcs4(characters.data(), 2);
                break;
            }
        }
    }
    const QStringList read = read_back_pages(pages).split('\f');
    ASSERT_GE(read.size(), pages.size());
    for (qsizetype page = 0; page < pages.size(); ++page) {
        EXPECT_EQ(read[page].split('\n', Qt::SkipEmptyParts), pages[page]) << page;
    }
}

/// Whether Qt finds no font for any character of the text and draws each as a box of its own.
bool drawn_as_boxes(const QString& text) {
    QTextLayout layout(text, layout_font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return !runs.isEmpty() &&
           std::ranges::all_of(runs, [](const QGlyphRun& run) { return run.rawFont().fontTable("head").isEmpty(); });
}

TEST(DrawnText, ATextInAScriptThatNoFontDrawsIsDrawnAsBoxesAndSpoilsNoOther) {
    // Thaana has a font, but one without the shaping tables that Qt asks of it.
    ASSERT_TRUE(drawn_as_boxes("ދިވެހި"));
    const QString text = read_back({"ދިވެހި", "a ދ b", "𠮷田"});
    EXPECT_TRUE(text.contains("𠮷田")) << text.toStdString();
    EXPECT_EQ(words_of(text), QStringList({"a", "b", "𠮷田"})) << text.toStdString();
}

TEST(DrawnText, AMarkThatTheLayoutGivesNoWidthLeavesEveryNameItsOwn) {
    // The mark's glyph has a width of its own in the font and starts where the blank after it starts: the line's runs
    // come in another order than recorded, and the names after it have as many glyphs of the same width.
    // The two marks are drawn with one blank glyph, and each reads back as itself.
    const QStringList stored = {"Zhang\u200E 王五", "李四", "赵六", "ab\u200F 钱七", "𠮷田", "孙八"};
    QStringList read = read_back(stored).split('\n', Qt::SkipEmptyParts);
    read.removeAll("\f");
    ASSERT_EQ(read.size(), stored.size()) << read.join('|').toStdString();
    // The reader puts a piece written from the right in an order of its own, and marks where it does.
    read.replaceInStrings(QRegularExpression("[\u202A-\u202E]"), "");
    for (qsizetype line = 0; line < stored.size(); ++line) {
        QList<uint> read_characters = read[line].toUcs4();
        QList<uint> stored_characters = stored[line].toUcs4();
        std::ranges::sort(read_characters);
        std::ranges::sort(stored_characters);
        EXPECT_EQ(read_characters, stored_characters) << read[line].toStdString();
    }
}

TEST(DrawnText, ATextThatCantBePairedSpoilsNoOther) {
    // Drawn past the writer, a text reaches the PDF without being kept.
    QTemporaryFile written;
    written.open();
    TextKeepingPdfWriter writer(&written);
    // The texts after one that wasn't kept have as many glyphs of the same width as it.
    write_pdf(writer, written, [&](QPainter& painter) {
        draw_fitted_text(painter, line_box(0), Qt::AlignLeft, "王五");
        painter.drawText(line_box(1), "李四");
        draw_fitted_text(painter, line_box(2), Qt::AlignLeft, "𠮷田");
        painter.drawText(line_box(3), "李四𠀀 A1");
        draw_fitted_text(painter, line_box(4), Qt::AlignLeft, "言𠀀生𪚥");
        draw_fitted_text(painter, line_box(5), Qt::AlignLeft, "𠮷田 A101");
    });
    QStringList lines = read_back_mended(writer, written).split('\n', Qt::SkipEmptyParts);
    lines.removeAll("\f");
    ASSERT_GE(lines.size(), 6) << lines.join('|').toStdString();
    EXPECT_EQ(lines.first(3), QStringList({"王五", "李四", "𠮷田"})) << lines.join('|').toStdString();
    EXPECT_EQ(lines.last(2), QStringList({"言𠀀生𪚥", "𠮷田 A101"})) << lines.join('|').toStdString();
    // The text that wasn't kept reads as Qt's map has it, which has no character beyond the BMP, nor the digit that
    // follows a letter, and no other name's characters.
    for (const QString& line : lines.sliced(3, lines.size() - 5)) {
        EXPECT_TRUE(QRegularExpression("^[李四 A]*$").match(line).hasMatch()) << lines.join('|').toStdString();
    }
}

TEST(DrawnText, AWrongPairingIsNeverTakenForRight) {
    // The file shows the glyphs of the kept text in another order, with the same pattern of repeats: pairing them
    // would give each glyph the other's letter.
    QBuffer unused;
    unused.open(QIODevice::WriteOnly);
    TextKeepingPdfWriter kept(&unused);
    write_pdf(kept, unused, [&](QPainter& painter) { draw_fitted_text(painter, line_box(0), Qt::AlignLeft, "mim"); });
    QTemporaryFile other;
    other.open();
    QPdfWriter writer(&other);
    write_pdf(writer, other,
              [&](QPainter& painter) { painter.drawText(line_box(0), Qt::AlignLeft | Qt::AlignVCenter, "imi"); });
    EXPECT_EQ(read_back_mended(kept, other).simplified(), "imi");
}

/// Every stream of a PDF, uncompressed, in the order of the file.
QByteArray streams_of(const QByteArray& pdf) {
    QByteArray streams;
    for (qsizetype end = 0;;) {
        const qsizetype start = pdf.indexOf("stream\n", end);
        if (start < 0) return streams;
        end = pdf.indexOf("endstream", start);
        const QByteArray data = pdf.mid(start + 7, end - start - 7);
        end += 9;
        // As zlib has it, after the length that Qt's own reader expects in front.
        const QByteArray uncompressed = qUncompress(QByteArray("\x00\x10\x00\x00", 4) + data);
        streams += uncompressed.isEmpty() ? data : uncompressed;
    }
}

TEST(DrawnText, IsPlacedWhereQtPlacesIt) {
    const auto drawn = [](bool keeping) {
        QBuffer written;
        written.open(QIODevice::WriteOnly);
        std::unique_ptr<QPdfWriter> writer =
            keeping ? std::make_unique<TextKeepingPdfWriter>(&written) : std::make_unique<QPdfWriter>(&written);
        QPainter painter(writer.get());
        painter.scale(writer->logicalDpiX() / 96.0, writer->logicalDpiY() / 96.0);
        painter.setFont(layout_font(Face::Tahoma, 12, false));
        int line = 0;
        for (const char* text : {"甲1", "Office 第一中学", "a  ", "  a", "שלום", "王\u2028五", "a\u2029b\u2028\u2028c",
                                 "长长长长长长长长\u009c短", "短\u009c长长", "𠮷田", "a\tb\nc\rd"}) {
            for (const Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight}) {
                const int row = line / 4;
                const int column = line % 4;
                const QRectF box(20.5 + 100 * column, 20.25 + 37 * row, 60.3, 23.7);
                ++line;
                if (keeping) {
                    draw_text(painter, box, alignment, QString::fromUtf8(text));
                } else {
                    // The separators of lines and paragraphs are drawn as blanks.
                    painter.drawText(
                        box, static_cast<int>(alignment) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                        QString::fromUtf8(text).replace(QRegularExpression("[\u2028\u2029]"), " "));
                }
            }
        }
        painter.end();
        return streams_of(written.data());
    };
    const QByteArray by_qt = drawn(false);
    EXPECT_GT(by_qt.size(), 1000);
    EXPECT_EQ(drawn(true), by_qt);
}

TEST(DrawnText, ALineInBothDirectionsLooksAsQtDrawsIt) {
    // Its runs are shown in the order typed, each glyph where Qt puts it: the pages render alike, pixel for pixel.
    const auto rendered = [](bool keeping) {
        QTemporaryFile written;
        written.open();
        std::unique_ptr<QPdfWriter> writer =
            keeping ? std::make_unique<TextKeepingPdfWriter>(&written) : std::make_unique<QPdfWriter>(&written);
        write_pdf(*writer, written, [&](QPainter& painter) {
            int line = 0;
            for (const char* text : {"علي 123", "محمد Ali", "٣٤٥ احمد", "דA⚘️", "abc שלום 123 def", "ߪߨߏ ايذ",
                                     "a‫b שלום c‬d", "العربية mixed 中文"}) {
                for (const Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignRight}) {
                    const int row = line / 2;
                    const QRectF box(20 + 300 * (line % 2), 20 + 30.0 * row, 250, 24);
                    ++line;
                    if (keeping) {
                        draw_text(painter, box, alignment, QString::fromUtf8(text));
                    } else {
                        painter.drawText(box, static_cast<int>(alignment) | Qt::AlignVCenter | Qt::TextSingleLine,
                                         QString::fromUtf8(text));
                    }
                }
            }
        });
        QProcess renderer;
        renderer.start("pdftoppm", {"-r", "300", "-gray", written.fileName()});
        renderer.waitForFinished();
        return renderer.readAllStandardOutput();
    };
    const QByteArray by_qt = rendered(false);
    EXPECT_GT(by_qt.size(), 100000);
    EXPECT_TRUE(rendered(true) == by_qt);
}

TEST(DrawnText, ARadicalReadsAsItselfAlsoWhereItsIdeographIsDrawnWithTheSameGlyph) {
    // The font draws ⼀ and 一 alike: where both are drawn, one of them carries its own text.
    EXPECT_EQ(read_back({"⼀", "一", "一"}).simplified(), "⼀ 一 一");
    EXPECT_EQ(read_back({"⼀心"}).simplified(), "⼀心");
}

TEST(DrawnText, EachOfManyPagesReadsBackAsDrawn) {
    // More pages than are read at a time, each the first to draw an ideograph, and all with a character that only the
    // mended maps give back.
    QList<QStringList> pages(80);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        pages[page] = QStringList{QChar(static_cast<char16_t>(0x4E00 + page)) + QString::fromUtf8("𠮷") +
                                  QString::number(page + 1)};
    }
    const QStringList read = read_back_pages(pages).split('\f');
    ASSERT_GE(read.size(), pages.size());
    for (qsizetype page = 0; page < pages.size(); ++page)
        EXPECT_EQ(read[page].simplified(), pages[page].front()) << page;
}

TEST(DrawnText, AFileThatCantBeReadIsAFailureWithItsReason) {
    QTemporaryFile damaged;
    damaged.open();
    damaged.write("%PDF-1.4\n1 0 obj\n<< /Type /Catalog");
    damaged.flush();
    QBuffer unused;
    unused.open(QIODevice::WriteOnly);
    TextKeepingPdfWriter writer(&unused);
    const auto mended = writer.write_with_drawn_text(damaged.handle(), unused);
    ASSERT_FALSE(mended);
    EXPECT_EQ(mended.error().kind, PdfFault::Kind::NotReadBack);
    EXPECT_FALSE(mended.error().reason.isEmpty());
}

/// A PDF file of pages with the given content streams, without fonts.
QByteArray pdf_of_pages(const QList<QByteArray>& contents) {
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    QByteArray kids;
    for (const QByteArray& content : contents) {
        objects += "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        objects += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                   QByteArray::number(objects.size()) + " 0 R >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(contents.size()) + " >>";
    QByteArray file = "%PDF-1.4\n";
    QByteArray table = "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype number = 0; number < objects.size(); ++number) {
        table += QByteArray::number(file.size()).rightJustified(10, '0') + " 00000 n \n";
        file += QByteArray::number(number + 1) + " 0 obj\n" + objects[number] + "\nendobj\n";
    }
    return file + table + "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(file.size()) + "\n%%EOF\n";
}

TEST(DrawnText, APageThatCantBeReadIsAFailureWithTheReasonOfTheFirstSuchPage) {
    const auto mended = [](const QList<QByteArray>& contents) {
        QTemporaryFile file;
        file.open();
        file.write(pdf_of_pages(contents));
        file.flush();
        QBuffer unused;
        unused.open(QIODevice::WriteOnly);
        return TextKeepingPdfWriter(&unused).write_with_drawn_text(file.handle(), unused);
    };
    QList<QByteArray> contents(60, "BT /F1 12 Tf (ab) Tj ET 0 0 5 5 re f");
    EXPECT_TRUE(mended(contents));
    contents[3] = "BT (ab) Tj <0g> Tj ET";
    contents[50] = "BT (ab) Tj ) ET";
    const auto failed = mended(contents);
    ASSERT_FALSE(failed);
    // Content that can't be read can't be drawn either: the page is not whole.
    EXPECT_EQ(failed.error().kind, PdfFault::Kind::NotReadBack);
    EXPECT_TRUE(failed.error().reason.contains("hexstring")) << failed.error().reason.toStdString();
}

TEST(UnifiedIdeograph, IsTheIdeographThatARadicalStandsFor) {
    const std::pair<char32_t, char32_t> cases[] = {
        {U'⼀', U'一'}, {U'⼄', U'乙'}, {U'⼈', U'人'}, {U'⼯', U'工'}, {U'⽣', U'生'}, {U'⽥', U'田'}, {U'⾔', U'言'},
        {U'⾼', U'高'}, {U'⻚', U'页'}, {U'⺇', U'𠘨'}, {U'⺀', U'⺀'}, {U'一', U'一'}, {U'a', U'a'},
    };
    for (const auto& [radical, ideograph] : cases)
        EXPECT_EQ(unified_ideograph(radical), ideograph) << static_cast<int>(radical);
}

}  // namespace
}  // namespace pavex
