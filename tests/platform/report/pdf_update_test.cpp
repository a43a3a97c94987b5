#include <gtest/gtest.h>

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/report/appearance.h"
#include "platform/report/pdf_module.h"
#include "platform/report/pdf_text.h"
#include "support/faulty_calls.h"

namespace pavex {
namespace {

/// The texts of the draft's two pages, each with a character that only a mended map gives back.
const QStringList page_texts = {"𠮷田", "言𠀀生𪚥"};

/// A PDF that Qt writes of `texts`, a page each, with `writer` keeping what it draws.
QByteArray drawn(TextKeepingPdfWriter& writer, QBuffer& file, const QStringList& texts = page_texts) {
    QPainter painter(&writer);
    painter.scale(writer.logicalDpiX() / 96.0, writer.logicalDpiY() / 96.0);
    painter.setFont(layout_font(Face::Tahoma, 12, false));
    for (const QString& text : texts) {
        if (&text != &texts.front()) writer.newPage();
        draw_text(painter, {20, 20, 600, 24}, Qt::AlignLeft, text);
    }
    painter.end();
    return file.data();
}

/// The objects of a PDF that Qt wrote, each with where it begins, and the keys of its trailer besides its size.
struct Objects {
    QByteArray objects;     ///< the file up to its cross-reference table
    QList<qint64> offsets;  ///< by object number, the free object 0 first
    QByteArray trailer_keys;
};

Objects objects_of(const QByteArray& pdf) {
    const qsizetype table = pdf.lastIndexOf("\nxref\n") + 1;
    Objects objects{pdf.first(table), {}, {}};
    const QList<QByteArray> lines = pdf.sliced(table).split('\n');
    for (int number = 0; number < lines[1].split(' ')[1].toInt(); ++number)
        objects.offsets << lines[2 + number].first(10).toLongLong();
    const qsizetype keys = pdf.indexOf("<<", pdf.lastIndexOf("trailer")) + 2;
    objects.trailer_keys = QString::fromLatin1(pdf.mid(keys, pdf.indexOf(">>", keys) - keys))
                               .remove(QRegularExpression("/Size \\d+"))
                               .simplified()
                               .toLatin1();
    return objects;
}

/// How a file's cross-reference section is written.
enum class Section { Table, TableBesideStream, Stream };

/// A PDF that Qt wrote, with `added` objects after its own and its cross-reference section written anew in the given
/// form. A stream beside a table lists only itself.
QByteArray rewritten(const QByteArray& pdf, Section section, const QList<QByteArray>& added = {}) {
    Objects objects = objects_of(pdf);
    QByteArray file = objects.objects;
    if (section != Section::Table) file.replace(0, 8, "%PDF-1.5");
    for (const QByteArray& object : added) {
        const qint64 at = file.size();
        file += QByteArray::number(objects.offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
        objects.offsets << at;
    }
    const auto size = static_cast<int>(objects.offsets.size());
    const qint64 stream_at = file.size();
    if (section != Section::Table) {
        // Each row a type, an offset of 4 bytes and a generation of 2; the free object 0 heads the list of free ones.
        QByteArray rows;
        const auto row = [&](char type, qint64 offset, quint16 generation) {
            rows += type;
            for (const int shift : {24, 16, 8, 0}) rows += static_cast<char>(offset >> shift);
            rows += static_cast<char>(generation >> 8);
            rows += static_cast<char>(generation);
        };
        const bool lists_all = section == Section::Stream;
        if (lists_all) {
            row(0, 0, 0xFFFF);
            for (int number = 1; number < size; ++number) row(1, objects.offsets[number], 0);
        }
        row(1, stream_at, 0);
        file += QByteArray::number(size) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size + 1) +
                " /W [1 4 2] " + (lists_all ? objects.trailer_keys : "/Index [" + QByteArray::number(size) + " 1]") +
                " /Length " + QByteArray::number(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
        if (lists_all) return file + "startxref\n" + QByteArray::number(stream_at) + "\n%%EOF\n";
        // Listed in the table too, as readers that take the stream in the table's place look it up there.
        objects.offsets << stream_at;
    }
    const qint64 table_at = file.size();
    file += "xref\n0 " + QByteArray::number(objects.offsets.size()) + "\n0000000000 65535 f \n";
    for (qsizetype number = 1; number < objects.offsets.size(); ++number)
        file += QByteArray::number(objects.offsets[number]).rightJustified(10, '0') + " 00000 n \n";
    return file + "trailer\n<< /Size " + QByteArray::number(objects.offsets.size()) + ' ' + objects.trailer_keys +
           (section == Section::TableBesideStream ? " /XRefStm " + QByteArray::number(stream_at) : QByteArray()) +
           " >>\nstartxref\n" + QByteArray::number(table_at) + "\n%%EOF\n";
}

/// A stream object of `size` bytes that look like tokens: read from inside them, they open a string that runs on to
/// the end of the file, and they hold a file's end with a "startxref" of their own.
QByteArray binary_stream(int size) {
    static const char bytes[] = "\x00\xff(\\<</Length 9 >>stream\r\x80startxref\n0\n%%EOF\n";
    const QByteArray pattern(bytes, sizeof bytes - 1);
    QByteArray data;
    while (data.size() < size) data += pattern;
    data.truncate(size);
    return "<< /Length " + QByteArray::number(size) + " >>\nstream\n" + data + "\nendstream";
}

/// Gives every font a map, even one whose font has none to replace.
class MapForEveryFont : public ToUnicodeMender {
public:
    void take_font(int, const std::map<int, QString>&) override {}
    void take_run(const ShownRun&) override {}
    std::vector<std::string> maps(const std::vector<bool>& has_map) override {
        return std::vector<std::string>(has_map.size(),
                                        "begincmap\n1 beginbfchar\n<0001> <0041>\nendbfchar\nendcmap\n");
    }
    std::vector<int> pages_with_own_texts() override { return {}; }
    std::shared_ptr<const PageTexts> own_texts_of(int) override { return nullptr; }
};

/// What a command printed, and how it ended.
struct Ran {
    int exit_code;
    QString output;
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) return {-1, program + " did not run"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

/// `pdf` as qpdf encrypts it, with an empty password.
QByteArray encrypted(const QByteArray& pdf) {
    QTemporaryDir folder;
    QFile plain(folder.filePath("plain.pdf"));
    QFile secret(folder.filePath("encrypted.pdf"));
    if (!plain.open(QIODevice::WriteOnly) || plain.write(pdf) != pdf.size() || !plain.flush()) return {};
    const Ran encrypting = run("qpdf", {"--encrypt", "", "", "256", "--", plain.fileName(), secret.fileName()});
    EXPECT_EQ(encrypting.exit_code, 0) << encrypting.output.toStdString();
    secret.open(QIODevice::ReadOnly);
    return secret.readAll();
}

/// `pdf` with each font's ToUnicode map left out, spaces in its place.
QByteArray without_maps(QByteArray pdf) {
    for (auto map = QRegularExpression("/ToUnicode \\d+ \\d+ R").globalMatch(QString::fromLatin1(pdf));
         map.hasNext();) {
        const QRegularExpressionMatch found = map.next();
        pdf.replace(found.capturedStart(), found.capturedLength(), QByteArray(found.capturedLength(), ' '));
    }
    return pdf;
}

/// What the module does with a draft: appends an update, leaves it as it is, or leaves it and says it can't update it.
enum class Outcome { Appended, Nothing, UnexpectedShape };

TEST(TextUpdate, IsAppendedOnlyToTheShapeItIsWrittenForAndEveryFileReadsBackStrictly) {
    const struct Draft {
        const char* shape;
        std::function<QByteArray(const QByteArray& qt_draft)> made;
        Outcome outcome;
        bool maps_every_font = false;  ///< where the mender gives a map also to a font that has none
    } drafts[] = {
        {"as Qt writes it", [](const QByteArray& pdf) { return pdf; }, Outcome::Appended},
        {"a table after binary data that the last 1,024 bytes begin inside, with a stray startxref",
         [](const QByteArray& pdf) { return rewritten(pdf, Section::Table, {binary_stream(1500)}); },
         Outcome::Appended},
        {"a cross-reference stream last", [](const QByteArray& pdf) { return rewritten(pdf, Section::Stream); },
         Outcome::UnexpectedShape},
        {"a table with a stream beside it",
         [](const QByteArray& pdf) { return rewritten(pdf, Section::TableBesideStream); }, Outcome::UnexpectedShape},
        {"encrypted", encrypted, Outcome::UnexpectedShape},
        {"fonts without maps", without_maps, Outcome::Nothing},
        {"fonts without maps, each given one", without_maps, Outcome::Nothing, true},
    };
    QTemporaryDir folder;
    for (const Draft& row : drafts) {
        SCOPED_TRACE(row.shape);
        QBuffer qt_file;
        qt_file.open(QIODevice::WriteOnly);
        TextKeepingPdfWriter writer(&qt_file);
        const QByteArray draft = row.made(drawn(writer, qt_file));
        QFile file(folder.filePath("sheet.pdf"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(file.write(draft), draft.size());
        ASSERT_TRUE(file.flush());
        QBuffer update;
        update.open(QIODevice::WriteOnly);
        MapForEveryFont every_font;
        const auto module = pdf_file();
        ASSERT_TRUE(module) << module.error().reason.toStdString();
        const auto mended = row.maps_every_font ? (*module)->mend_to_unicode_maps(file.handle(), update, every_font)
                                                : writer.write_with_drawn_text(file.handle(), update);
        const auto fault = mended ? std::nullopt : std::optional(mended.error().kind);
        const auto expected_fault =
            row.outcome == Outcome::UnexpectedShape ? std::optional(PdfFault::Kind::UnexpectedShape) : std::nullopt;
        EXPECT_EQ(fault, expected_fault) << (mended ? "" : mended.error().reason.toStdString());
        EXPECT_EQ(update.data().isEmpty(), row.outcome != Outcome::Appended) << update.data().toStdString();
        // The module reads the draft through a descriptor that shares this one's offset.
        ASSERT_TRUE(file.seek(draft.size()));
        ASSERT_EQ(file.write(update.data()), update.data().size());
        file.close();

        const Ran check = run("qpdf", {"--check", file.fileName()});
        EXPECT_EQ(check.exit_code, 0) << check.output.toStdString();
        const Ran shown = run("gs", {"-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", file.fileName()});
        EXPECT_EQ(shown.exit_code, 0) << shown.output.toStdString();
        EXPECT_TRUE(shown.output.contains("Processing pages 1 through 2.")) << shown.output.toStdString();
        EXPECT_FALSE(shown.output.contains(
            QRegularExpression("error|repair|warning|\\*\\*\\*\\*", QRegularExpression::CaseInsensitiveOption)))
            << shown.output.toStdString();
        const Ran read = run("pdftotext", {file.fileName(), "-"});
        EXPECT_FALSE(read.output.contains("Error")) << read.output.toStdString();
        if (row.outcome == Outcome::Appended) {
            QStringList pages = read.output.split('\f');
            for (QString& page : pages) page = page.trimmed();
            EXPECT_EQ(pages.mid(0, 2), page_texts) << read.output.toStdString();
        }
    }
}

TEST(TextUpdate, IsMadeOnTheCallingThreadWhereNoThreadCanBeStarted) {
    // More pages than are read ahead, so that pages are taken in while others are given.
    QStringList texts;
    for (int page = 0; page < 40; ++page) texts << page_texts[page % 2] + QString::number(page);
    QBuffer qt_file;
    qt_file.open(QIODevice::WriteOnly);
    TextKeepingPdfWriter writer(&qt_file);
    const QByteArray draft = drawn(writer, qt_file, texts);
    QTemporaryDir folder;
    QFile file(folder.filePath("sheet.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(file.write(draft), draft.size());
    ASSERT_TRUE(file.flush());
    QBuffer update;
    update.open(QIODevice::WriteOnly);
    FaultyCalls::fail_thread_starts(EAGAIN);
    const auto mended = writer.write_with_drawn_text(file.handle(), update);
    FaultyCalls::disarm();
    ASSERT_TRUE(mended) << mended.error().reason.toStdString();
    ASSERT_TRUE(file.seek(draft.size()));
    ASSERT_EQ(file.write(update.data()), update.data().size());
    file.close();

    QStringList pages = run("pdftotext", {file.fileName(), "-"}).output.split('\f');
    for (QString& page : pages) page = page.trimmed();
    EXPECT_EQ(pages.mid(0, texts.size()), texts);
}

/// Gives every font that has a map a new one, and then fails to tell a page's texts.
class FailsOnceBegun : public MapForEveryFont {
public:
    std::vector<std::string> maps(const std::vector<bool>& has_map) override {
        std::vector<std::string> maps = MapForEveryFont::maps(has_map);
        for (std::size_t font = 0; font < maps.size(); ++font)
            if (!has_map[font]) maps[font].clear();
        return maps;
    }
    std::vector<int> pages_with_own_texts() override { return {0}; }
    std::shared_ptr<const PageTexts> own_texts_of(int) override { throw std::runtime_error("the texts are lost"); }
};

TEST(TextUpdate, AFailureOnceTheUpdateIsBegunIsOneToWriteTheFile) {
    QBuffer qt_file;
    qt_file.open(QIODevice::WriteOnly);
    TextKeepingPdfWriter writer(&qt_file);
    const QByteArray draft = drawn(writer, qt_file);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(draft), draft.size());
    ASSERT_TRUE(file.flush());
    QBuffer update;
    update.open(QIODevice::WriteOnly);
    FailsOnceBegun mend;
    const auto module = pdf_file();
    ASSERT_TRUE(module) << module.error().reason.toStdString();
    const auto mended = (*module)->mend_to_unicode_maps(file.handle(), update, mend);
    ASSERT_FALSE(mended);
    // The caller then keeps no file: one with half an update would read as neither.
    EXPECT_EQ(mended.error().kind, PdfFault::Kind::CannotWrite);
    EXPECT_EQ(mended.error().reason, "the texts are lost");
    EXPECT_FALSE(update.data().isEmpty());
}

/// A PDF of one page with `content`, whose font /F1 has two bytes to a glyph, glyph 1 half as wide as the others.
QByteArray hand_made(const QByteArray& content) {
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> ") +
            "/Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Hand /Encoding /Identity-H /DescendantFonts [5 0 R] >>",
        QByteArray("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hand ") +
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W [1 [500]] >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray file = "%PDF-1.4\n";
    QByteArray table = "xref\n0 7\n0000000000 65535 f \n";
    for (qsizetype number = 0; number < objects.size(); ++number) {
        table += QByteArray::number(file.size()).rightJustified(10, '0') + " 00000 n \n";
        file += QByteArray::number(number + 1) + " 0 obj\n" + objects[number] + "\nendobj\n";
    }
    return file + table + "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(file.size()) +
           "\n%%EOF\n";
}

/// Notes each code that the pages show with where it stands, as "code@x,y".
class ShownGlyphs : public ToUnicodeMender {
public:
    QStringList shown;

    void take_font(int, const std::map<int, QString>&) override {}
    void take_run(const ShownRun& run) override {
        for (std::size_t at = 0; at < run.codes.size(); ++at)
            shown << QString("%1@%2,%3").arg(run.codes[at]).arg(run.places[2 * at]).arg(run.places[2 * at + 1]);
    }
    std::vector<std::string> maps(const std::vector<bool>& has_map) override { return {has_map.size(), ""}; }
    std::vector<int> pages_with_own_texts() override { return {}; }
    std::shared_ptr<const PageTexts> own_texts_of(int) override { return nullptr; }
};

TEST(ShownGlyphs, StandWhereTheContentPutsThemInTheTextStateThatItSets) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view content;
        QStringList shown;
    } cases[] = {
        {"BT /F1 10 Tf 100 700 Td <00020001> Tj <0002> Tj ET", {"2@100,700", "1@110,700", "2@115,700"}},
        {"BT /F1 10 Tf 1 Tc 50 Tz 100 700 Td <00020002> Tj ET", {"2@100,700", "2@105.5,700"}},
        {"BT /F1 10 Tf 3 Ts 100 700 Td <0002> Tj 0 Ts <0002> Tj ET", {"2@100,703", "2@110,700"}},
        {"BT /F1 10 Tf 12 TL 100 700 Td <0002> Tj T* <0002> Tj <0002> ' 0 1 <00020002> \" ET",
         {"2@100,700", "2@100,688", "2@100,676", "2@100,664", "2@111,664"}},
        {"BT /F1 10 Tf 100 700 Td 0 -14 TD <0002> Tj T* <0002> Tj ET", {"2@100,686", "2@100,672"}},
        {"BT /F1 10 Tf 100 700 Td [<0002> -500 <0002> 250 <0001> <0002>] TJ ET",
         {"2@100,700", "2@115,700", "1@122.5,700", "2@127.5,700"}},
        {"q 2 0 0 2 10 20 cm BT /F1 10 Tf 5 5 Td <0002> Tj ET Q BT /F1 10 Tf 5 5 Td <0002> Tj ET",
         {"2@20,30", "2@5,5"}},
        {"BT /F1 10 Tf 1 Tc 12 TL ET q 5 Tc 50 Tz 3 Ts 20 TL /F1 20 Tf Q BT 100 700 Td <00020002> ' ET",
         {"2@100,688", "2@111,688"}},
        {"BI /W 6 /H 1 /BPC 8 /CS /G ID \x20"
         "EI\x00\xff\xfe\nEI BT /F1 10 Tf 100 700 Td <0002> Tj ET"sv,
         {"2@100,700"}},
        {"BT /F1 10 Tf 100 700 Td % <0002> Tj\n<0001> Tj ET", {"1@100,700"}},
        {"BT /F1 10 Tf 100 700 Td (\\000\\(\\000\\)) Tj ET", {"40@100,700", "41@110,700"}},
    };
    const auto module = pdf_file();
    ASSERT_TRUE(module) << module.error().reason.toStdString();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.content);
        const QByteArray content(row.content.data(), static_cast<qsizetype>(row.content.size()));
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        const QByteArray pdf = hand_made(content);
        ASSERT_EQ(file.write(pdf), pdf.size());
        ASSERT_TRUE(file.flush());
        QBuffer update;
        update.open(QIODevice::WriteOnly);
        ShownGlyphs glyphs;
        const auto read = (*module)->mend_to_unicode_maps(file.handle(), update, glyphs);
        ASSERT_TRUE(read) << read.error().reason.toStdString();
        EXPECT_EQ(glyphs.shown.join(" ").toStdString(), row.shown.join(" ").toStdString());
    }
}

}  // namespace
}  // namespace pavex
