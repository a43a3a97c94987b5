/*
 * Tests how tables are read from workbooks, text files and dBASE files, and how bad ones are
 * refused. The content comes from fixtures or is built byte by byte by the helpers at the top,
 * some of it then damaged at a chosen offset. It is written to a temporary file whose ending the
 * test picks, and read back through read_table with three columns. Good files are compared as one
 * line of text per file, bad ones by a part of the reason and the row it names.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <bit>

#include "packing.h"
#include "platform/files/table_file.h"

namespace pavex {
namespace {

using namespace packing;

// What the reasons for refusing a file say.
constexpr char damaged[] = "损坏";
constexpr char bad_characters[] = "无法识别的文字";
constexpr char error_value[] = "错误值";
constexpr char too_large[] = "内容太多";
constexpr char encrypted[] = "加密";
constexpr char no_workbook[] = "不是 Excel 工作簿";
constexpr char too_old[] = "早于 Excel 97";
constexpr char not_a_worksheet[] = "不是数据表";

// The roster that every workbook under fixtures holds, as read with three columns.
constexpr char roster[] = "2:1|刘䶮|𠮷田 3:2|买买提·艾力| 5:|Anna|101 6:5||李\"四";

QByteArray fixture(const QString& name) {
    QFile file(PAVEX_SOURCE_DIR "/tests/platform/files/fixtures/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
    return file.readAll();
}

// The file name holds spaces, quotes and a character outside the basic plane, so each test that
// comes through here also covers awkward paths. Anything printed to stderr while reading fails the
// test. The file is closed before it is read, since buffered bytes might otherwise not be on disk
// yet.
Result<std::vector<FileRow>, FileError> read_file(const QString& ending, const QByteArray& content) {
    const QTemporaryDir folder;
    QFile file(folder.filePath("名单 %1 \"𠮷\"." + ending));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    testing::internal::CaptureStderr();
    auto rows = read_table(file.fileName(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    return rows;
}

/// The rows as "2:a|b|c 3:d|e|f", or the reason why there are none.
std::string rows_of(const QString& ending, const QByteArray& content) {
    const auto rows = read_file(ending, content);
    if (!rows) return rows.error().reason.toStdString();
    QStringList lines;
    for (const FileRow& row : *rows) lines << QString::number(row.number) + ':' + row.cells.join('|');
    return lines.join(' ').toStdString();
}

// A row of 0 means that the refusal concerns the file as a whole and names no row.
struct BadFile {
    const char* what;
    QByteArray content;
    const char* reason;
    int row = 0;
};

void expect_refused(const QString& ending, std::initializer_list<BadFile> files) {
    for (const BadFile& file : files) {
        SCOPED_TRACE(file.what);
        const auto rows = read_file(ending, file.content);
        EXPECT_FALSE(rows);
        // Without an error there is no reason to look at, so a file that was wrongly accepted is
        // reported once and the loop goes on to the next.
        if (rows) continue;
        EXPECT_TRUE(rows.error().reason.contains(file.reason)) << rows.error().reason.toStdString();
        EXPECT_EQ(rows.error().row, file.row);
    }
}

// Overwrites as many bytes as it is given, so the length of the file and the offsets of everything
// after them stay the same.
QByteArray patched(QByteArray file, qsizetype offset, const QByteArray& bytes) {
    return file.replace(offset, bytes.size(), bytes);
}

// The five parts set here replace entries that the caller passes under exactly the same path.
// Entries whose path differs only in case or in the kind of slash stay beside them, which is how
// the tests get two parts by one name. The targets are one absolute, one with ".." and one plain
// relative path, so all three forms have to be resolved. The string table claims two billion
// strings, so the claim can't be used to reserve memory.
QByteArray xlsx(const QByteArray& rows, const QByteArray& strings = {}, ZipEntries entries = {}) {
    entries["_rels/.rels"] = "<R><Relationship Type='x/officeDocument' Target='/xl/book.xml'/></R>";
    entries["xl/book.xml"] = "<workbook xmlns:r='r'><sheets><sheet sheetId='7' r:id='a'/></sheets></workbook>";
    entries["xl/_rels/book.xml.rels"] =
        "<R><Relationship Id='a' Type='x/worksheet' Target='../xl/sheet.xml'/>"
        "<Relationship Id='b' Type='x/sharedStrings' Target='strings.xml'/></R>";
    entries["xl/sheet.xml"] = "<x:worksheet xmlns:x='x'><x:sheetData>" + rows + "</x:sheetData></x:worksheet>";
    entries["xl/strings.xml"] = "<sst uniqueCount='2000000000'>" + strings + "</sst>";
    return zip(entries);
}

// The length is a 16-bit field, so the fields of one record must stay below 64 KB.
QByteArray record(quint16 type, const QByteArray& fields = {}) {
    return u16(type) + u16(fields.size()) + fields;
}

// Takes the row as the user counts it, from 1, and stores it from 0; the column counts from 0 on
// both sides. The zero before the value is the index of the format.
QByteArray cell(quint16 type, int row, int column, const QByteArray& value) {
    return record(type, u16(row - 1) + u16(column) + u16(0) + value);
}

QByteArray section(quint16 kind, const QByteArray& records) {
    return record(0x809, u16(0x600) + u16(kind)) + records + record(0x0A);
}

/// A workbook of those sheets, each a section of its own.
QByteArray xls_of_sheets(const QByteArray& workbook_records, const QByteArrayList& sheets) {
    // Each entry holds the offset of its sheet in the stream, which depends on the length of this
    // very section. The length doesn't depend on the offsets, as they have a fixed width, so the
    // section is built once with 0 to measure it and again with the real start. With one sheet and
    // no other records it takes 8 + 8 + 4 = 20 bytes, so the sheet starts at 20.
    const auto workbook = [&](qsizetype sheet_at) {
        QByteArray entries;
        for (const QByteArray& sheet : sheets) {
            entries += record(0x85, u32(sheet_at));
            sheet_at += sheet.size();
        }
        return section(0x05, workbook_records + entries);
    };
    return ole(u"Workbook", workbook(workbook(0).size()) + sheets.join());
}

QByteArray xls(const QByteArray& cells, const QByteArray& workbook_records = {}) {
    return xls_of_sheets(workbook_records, {section(0x10, cells)});
}

/// A cell of Excel 2, with three bytes of attributes where later versions have the index of a format.
QByteArray old_cell(quint16 type, int row, int column, const QByteArray& value) {
    return record(type, u16(row - 1) + u16(column) + zeros(3) + value);
}

// The length counts UTF-16 units, not characters: "𠮷" alone counts as 2. The byte 1 after it says
// that each unit takes two bytes.
QByteArray wide(QStringView text) {
    return u16(text.size()) + '\1' + utf16(text);
}

TEST(ReadTable, ReadsTheActiveSheetOfOtherProgramsWorkbooksUnderEitherEnding) {
    for (const char* name : {"openpyxl.xlsx", "libreoffice.xlsx", "xlwt.xls", "libreoffice.xls"}) {
        // Each file is read under both endings, so half of the reads have an ending that doesn't
        // fit the content. The content has to decide which format it is.
        for (const char* ending : {"xls", "XLSX"}) {
            EXPECT_EQ(rows_of(ending, fixture(name)), roster) << name;
        }
    }
}

TEST(ReadTable, ReadsWorkbooksThatOfficeProgramsOpenThoughTheyAreWrittenInAnOddWay) {
    for (const char* name :
         {"workbook_stream_in_capitals.xls", "excel_97_records_in_book_stream.xls", "excel_3_and_4_formula_ids.xls",
          "excel_2_cells.xls", "active_sheet_past_the_last.xls", "part_names_in_other_case.xlsx",
          "backslash_separators.xlsx", "active_sheet_past_the_last.xlsx"}) {
        // The ending is taken from the fixture's own name, the part after its last dot.
        EXPECT_EQ(rows_of(QString(name).section('.', -1), fixture(name)), roster) << name;
    }
}

TEST(ReadTable, RefusesWhatIsNoFileOrHasAnotherEnding) {
    const QTemporaryDir folder;
    EXPECT_FALSE(read_table(folder.filePath("missing.txt"), 3));
    EXPECT_FALSE(read_file("csv", "1,a,b"));
    EXPECT_FALSE(is_importable("a.xls.csv"));
    EXPECT_TRUE(is_importable("a.Dbf"));
}

// A cut file may be refused, or read if the cut took nothing that matters, but then the rows must
// equal those of the whole file. Fewer rows without an error would be lost people that no one
// notices.
TEST(ReadTable, NeverTakesPartOfAFileThatIsCutShort) {
    for (const QString name : {"libreoffice.xlsx", "libreoffice.xls", "xlwt.xls", "dbase3.dbf", "excel_2_cells.xls",
                               "backslash_separators.xlsx"}) {
        const QByteArray whole = fixture(name);
        const QString ending = name.section('.', -1);
        // Steps of 97 bytes start with the empty file and fall at ever different places within the
        // 512-byte sectors and the records, at a fraction of the cost of trying every length.
        for (qsizetype size = 0; size < whole.size(); size += 97) {
            if (!read_file(ending, whole.first(size))) continue;
            EXPECT_EQ(rows_of(ending, whole.first(size)), rows_of(ending, whole)) << qPrintable(name) << ' ' << size;
        }
    }
}

TEST(ReadXlsx, ReadsEveryKindOfCell) {
    // The first string joins its two runs and drops the phonetic text. In the second, two escapes
    // make up the two halves of "𠮷", and _x005F_ stands for an underscore, so what follows it
    // stays the literal text _x0041_ instead of becoming "A".
    const QByteArray strings =
        "<si><r><rPr><b/></rPr><t>张</t></r><r><t> 三</t></r><rPh><t>zhang</t></rPh></si>"
        "<si><t>_xD842__xDFB7_&amp;_x005F_x0041_</t></si>";
    const QByteArray rows =
        "<row><c t='e'><v>#REF!</v></c></row>"
        "<row><c><v>1.01E2</v></c><c t='s'><v>0</v></c><c t='s'><v>1</v></c><c t='e'><v>#N/A</v></c></row>"
        "<row r='9'><c r='B9' t='inlineStr'><is><t>李四</t></is></c><c t='str'><f>X</f><v>王五</v></c></row>"
        "<row><c s='1'/><c t='str'><v> 　</v></c><c r='AA10'><v>1</v></c></row>"
        "<row><c><v>2.9999999999999996</v></c><c><v>1.5</v></c><c t='b'><v>1</v></c></row>";
    // Row 1 is the heading, so its error value doesn't matter, nor does the one in the fourth
    // column of row 2. B9 leaves the first cell of row 9 empty, and the cell after it, which has
    // no reference, becomes C9. Row 10 is blank within three columns and is dropped, yet it is
    // counted, so the last row is 11. Its 2.9999999999999996 is read as 3, rounded to the 15
    // digits that a spreadsheet shows.
    EXPECT_EQ(rows_of("xlsx", xlsx(rows, strings)), "2:101|张 三|𠮷&_x0041_ 9:|李四|王五 11:3|1.5|TRUE");
}

struct SavedView {
    const char* what;
    QByteArray view;
    const char* read;  ///< the rows, or part of the reason why there are none
};

// An index that is negative, no number or past the last sheet falls back to the first sheet. A
// chart sheet does exist at its index, so it is refused rather than quietly replaced by another
// sheet.
TEST(ReadXlsx, ReadsTheSheetShownWhenSavedOrElseTheFirst) {
    const auto workbook = [](const QByteArray& view) {
        const auto worksheet = [](const char* name) {
            return "<worksheet><sheetData><row r='2'><c t='inlineStr'><is><t>" + QByteArray(name) +
                   "</t></is></c></row></sheetData></worksheet>";
        };
        return zip({
            {"_rels/.rels", "<R><Relationship Type='x/officeDocument' Target='book.xml'/></R>"},
            {"book.xml", "<workbook xmlns:r='r'>" + view +
                             "<sheets><sheet r:id='a'/><sheet r:id='b'/><sheet r:id='c'/></sheets></workbook>"},
            {"_rels/book.xml.rels",
             "<R><Relationship Id='a' Target='a.xml'/><Relationship Id='b' Target='b.xml'/>"
             "<Relationship Id='c' Target='c.xml'/></R>"},
            {"a.xml", worksheet("甲")},
            {"b.xml", worksheet("乙")},
            {"c.xml", "<chartsheet><drawing/></chartsheet>"},
        });
    };
    // The second view names no tab. The first one has to win, or "second sheet" would read 甲.
    const auto active_tab = [](const char* tab) {
        return "<bookViews><workbookView activeTab='" + QByteArray(tab) + "'/><workbookView/></bookViews>";
    };
    for (const SavedView& saved : {
             SavedView{"no view", "", "2:甲||"},
             {"second sheet", active_tab("1"), "2:乙||"},
             {"chart sheet", active_tab("2"), not_a_worksheet},
             {"past the last sheet", active_tab("3"), "2:甲||"},
             {"far past the last sheet", active_tab("30"), "2:甲||"},
             {"negative", active_tab("-1"), "2:甲||"},
             {"no number", active_tab("x"), "2:甲||"},
         }) {
        EXPECT_THAT(rows_of("xlsx", workbook(saved.view)), testing::HasSubstr(saved.read)) << saved.what;
    }
}

TEST(ReadXlsx, RefusesBadFiles) {
    // The row is numbered 4 so that the refusals below can be checked for the row they name.
    const auto with_cell = [](const QByteArray& cell) { return xlsx("<row r='4'>" + cell + "</row>"); };
    QByteArray bomb = xlsx("");
    // Offset 24 of a directory entry holds the uncompressed size. The entry itself stays a few
    // bytes long and merely claims two billion, so the refusal has to come from the claim.
    bomb = patched(bomb, bomb.indexOf("PK\x01\x02") + 24, u32(2'000'000'000));
    // "changed byte" edits the finished archive, so the stored checksum still belongs to 123. The
    // path of "endless folders" is 60,000 bytes long, which still fits the 16-bit length in the
    // archive. The cells that can't be read name row 4; faults in the archive or the XML name no
    // row.
    expect_refused("xlsx", {
                               {"web page", "<html><table></table></html>", no_workbook},
                               {"other archive", zip({{"mimetype", "text"}}), no_workbook},
                               {"password", ole(u"EncryptionInfo", "key"), encrypted},
                               {"changed byte", with_cell("<c><v>123</v></c>").replace("123", "124"), damaged},
                               {"changed entry header", xlsx("").replace("</R>PK", "</R>XX"), damaged},
                               {"broken XML", with_cell("<c>"), damaged},
                               {"missing string", with_cell("<c t='s'><v>0</v></c>"), damaged, 4},
                               {"error value", with_cell("<c t='e'><v>#N/A</v></c>"), error_value, 4},
                               {"formula never computed", with_cell("<c><f>A1</f><v/></c>"), "公式", 4},
                               {"text formula never computed", with_cell("<c t='str'><f>A1</f></c>"), "公式", 4},
                               {"half a character", with_cell("<c t='str'><v>_xD842_</v></c>"), bad_characters, 4},
                               {"claimed size", bomb, too_large},
                               {"endless folders", xlsx("", "", {{QByteArray("a/").repeated(30'000), ""}}), too_large},
                               {"deep nesting", xlsx("", "<si>" + QByteArray("<r>").repeated(200'000)), damaged},
                               {"two parts by one name", xlsx("", "", {{"XL/Sheet.xml", "<worksheet/>"}}), damaged},
                               {"two parts by one path", xlsx("", "", {{"xl\\sheet.xml", "<worksheet/>"}}), damaged},
                           });
}

TEST(ReadXls, ReadsAStringTableOfManyRecords) {
    const auto rows = read_file("xls", fixture("xlwt_long.xls"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 200U);
    for (const FileRow& row : *rows) {
        // The heading takes row 1, so row 2 holds number 1 and row 201 holds number 200.
        const QString n = QString::number(row.number - 1);
        EXPECT_EQ(row.cells, QStringList({n, ("监考员" + n).repeated(4), ("Name " + n + ' ').repeated(3) + '.'}));
    }
}

TEST(ReadXls, FollowsStringsThatAreSplitAnywhere) {
    // The first string changes its width at a split, and has a formatted run and phonetics that are split too. The
    // second is split between its header and its characters. The table claims more strings than it has.
    const QByteArray strings = record(0xFC, u32(2) + u32(0xFFFFFFFF) + u16(4) + '\x0C' + u16(1) + u32(6) + "Li") +
                               record(0x3C, '\1' + utf16(u"𠮷") + "run.pho") + record(0x3C, "net" + u16(2) + '\0') +
                               record(0x3C, '\1' + utf16(u"张三"));
    // The first string has 4 units: "Li" in one byte each, then the two halves of 𠮷 after the byte
    // 1 that opens the next record and switches to two bytes. Its one run of formatting takes the
    // 4 bytes "run.", and its 6 bytes of phonetics are "pho" and "net". The record that starts
    // with "net" has no width byte, because such a byte is only repeated where characters are
    // split.
    EXPECT_EQ(rows_of("xls", xls(cell(0xFD, 2, 1, u32(0)) + cell(0xFD, 2, 2, u32(1)), strings)), "2:|Li𠮷|张三");
}

TEST(ReadXls, ReadsEveryKindOfCellButNotAChartsCells) {
    // Compact numbers use their two lowest bits as flags: 2 marks an integer in the upper 30 bits,
    // and 1 a value to be divided by 100. So -7 * 4 + 2 reads as -7, and 150 * 4 + 3 as 150 / 100
    // = 1.5.
    const QByteArray integer = u32(-7 * 4 + 2);
    const QByteArray hundredths = u32(150 * 4 + 3);
    // With both flags clear, the value is the upper half of a double whose lower half is zero.
    // 101.0 fits, since its lower 32 bits are all zero.
    const QByteArray upper_bits = u32(std::bit_cast<quint64>(101.0) >> 32);
    // The first record packs three numbers into columns 0 to 2 and ends with its last column. The
    // chart nested after it has a 9 at the same place as the -7, which must not replace it. A
    // formula whose result ends in 0xFFFF has its text in a later record, and another record may
    // come between the two. Row 4 uses the cells of Excel 2.
    const QByteArray cells = cell(0xBD, 2, 0, integer + u16(0) + hundredths + u16(0) + upper_bits + u16(2)) +
                             section(0x20, cell(0x203, 2, 0, little_endian(9.0))) +
                             cell(0x203, 3, 0, little_endian(13800000001.0)) + cell(0x204, 3, 1, wide(u"张三")) +
                             cell(0x06, 3, 2, zeros(6) + u16(0xFFFF)) + record(0x4BC) + record(0x207, wide(u"李四")) +
                             old_cell(0x05, 4, 0, u16(1)) + old_cell(0x04, 4, 1, "\2ab") +
                             cell(0x06, 4, 2, zeros(6) + u16(0xFFFF)) + record(0x07, "\2cd");
    EXPECT_EQ(rows_of("xls", xls(cells)), "2:-7|1.5|101 3:13800000001|张三|李四 4:TRUE|ab|cd");
}

TEST(ReadXls, ReadsTheSheetShownWhenSavedOrElseTheFirst) {
    // The index of the active sheet sits 10 bytes into the record. When there are several windows
    // the first one counts, so window(1) + window(0) gives the second sheet.
    const auto window = [](quint16 active_sheet) { return record(0x3D, zeros(10) + u16(active_sheet) + zeros(6)); };
    const QByteArrayList sheets = {section(0x10, cell(0x204, 2, 0, wide(u"甲"))),
                                   section(0x10, cell(0x204, 2, 0, wide(u"乙"))), section(0x20, "")};
    for (const SavedView& saved : {
             SavedView{"no window", "", "2:甲||"},
             {"second sheet", window(1), "2:乙||"},
             {"the first window's sheet", window(1) + window(0), "2:乙||"},
             {"chart sheet", window(2), not_a_worksheet},
             {"past the last sheet", window(3), "2:甲||"},
             {"written from -1", window(0xFFFF), "2:甲||"},
         }) {
        EXPECT_THAT(rows_of("xls", xls_of_sheets(saved.view, sheets)), testing::HasSubstr(saved.read)) << saved.what;
    }
    // With no sheet at all there is no first one to fall back to, so the file is refused.
    EXPECT_THAT(rows_of("xls", xls_of_sheets(window(0), {})), testing::HasSubstr(damaged)) << "no sheet";
}

TEST(ReadXls, RefusesBadFiles) {
    // After the 512-byte header, sector 0 with the chains starts at 512 and sector 1 with the
    // directory at 1024. Byte 68 of the root's entry is its link to a neighbour, which a root must
    // not have. Writing 1 at 512 + 4 makes the directory's sector follow itself, so a reader that
    // doesn't notice would loop for ever. "string longer than its record" claims 9 characters and
    // brings 2.
    expect_refused("xls",
                   {
                       {"password", xls("", record(0x2F)), encrypted},
                       {"Excel 95", ole(u"Book", ""), too_old},
                       {"Excel 95 in capitals", ole(u"BOOK", record(0x809, u16(0x500) + u16(5))), too_old},
                       {"Excel 2 worksheet", record(0x09, u16(2) + u16(0x10)), too_old},
                       {"Excel 3 worksheet", record(0x209, u16(0) + u16(0x10) + u16(0)), too_old},
                       {"Excel 4 worksheet", fixture("excel_4_worksheet.xls"), too_old},
                       {"Word document", ole(u"WordDocument", ""), no_workbook},
                       {"entry beside the root", patched(xls(""), 1024 + 68, u32(1)), damaged},
                       {"endless directory", patched(xls(""), 512 + 4, u32(1)), damaged},
                       {"missing string", xls(cell(0xFD, 4, 1, u32(0))), damaged, 4},
                       {"string longer than its record", xls(cell(0x204, 4, 1, u16(9) + '\0' + "ab")), damaged},
                       {"error value", xls(cell(0x205, 4, 1, "\x2A\1")), error_value, 4},
                       {"failed formula", xls(cell(0x06, 4, 1, '\2' + zeros(5) + u16(0xFFFF))), error_value, 4},
                       {"Excel 2 error value", xls(old_cell(0x05, 4, 1, "\x2A\1")), error_value, 4},
                       {"Excel 2 text in no code page", xls(old_cell(0x04, 4, 1, "\2\xD5\xC5")), bad_characters, 4},
                       {"Excel 2 text beyond its record", xls(old_cell(0x04, 4, 1, "\3ab")), damaged},
                   });
}

TEST(ReadTxt, TellsTheEncoding) {
    // The same row is given in five encodings: UTF-8 without and with a mark, UTF-16 in both byte
    // orders, and GB18030. All must read alike. Text files have no heading row, so the numbers
    // start at 1.
    const QByteArray utf8 = "1\t䶮\t𠮷张";
    for (const QByteArray& file : std::initializer_list<QByteArray>{
             utf8, "\xEF\xBB\xBF" + utf8, utf16(u"\uFEFF1\t䶮\t𠮷张"),
             QByteArray::fromHex("feff 0031 0009 4dae 0009 d842dfb7 5f20"),
             QByteArray::fromHex("31 09 fe9f 09 9534b235 d5c5"),  // GB18030
         }) {
        EXPECT_EQ(rows_of("txt", file), "1:1|䶮|𠮷张") << file.toHex().toStdString();
    }
}

TEST(ReadTxt, ReadsLinesAndQuotesAsSpreadsheetsWriteThem) {
    // The quoted tab and line break stay inside one cell and don't add to the row count. The
    // second row has only a space within its three columns, so it is dropped but counted, and the
    // next is row 3. Quotes that don't enclose the whole cell are kept as they are.
    EXPECT_EQ(rows_of("txt", fixture("libreoffice.txt")), "1:1|刘䶮|𠮷田 2:2|买买提·艾力| 4:|Anna|101 5:5||李\"四");
    EXPECT_EQ(rows_of("txt", "1\t\"a\tb\nc\"\t\"\"\r\n \t\t\tx\r\n3\t\"甲\"楼\t d \r\n"),
              "1:1|a\tb\nc| 3:3|\"甲\"楼| d ");
    EXPECT_EQ(rows_of("txt", ""), "");
}

TEST(ReadTxt, RefusesBadFiles) {
    // An open quote is told with the row where it starts, 2, not with the end of the file. The
    // UTF-8 text cut by two bytes leaves a lone lead byte; it would pass as GB18030 and give wrong
    // names, so it has to be refused.
    expect_refused("txt",
                   {
                       {"workbook", fixture("xlwt.xls"), "纯文本"},
                       {"UTF-16 without a mark", utf16(u"1\tAnna"), "纯文本"},
                       {"bad byte", "1\t\xD5\xC5\xFF\n", bad_characters},
                       {"GB18030 cut short", "1\t\xD5\xC5\xC8", bad_characters},
                       {"cut UTF-8 that passes as GB18030", QByteArray("1\t张三\t李四").chopped(2), bad_characters},
                       {"UTF-16 cut short", utf16(u"\uFEFF1\t张三").chopped(1), damaged},
                       {"open quote", "1\ta\n2\t\"b\n3\tc\n", "引号", 2},
                       {"endless rows", QByteArray("1\n").repeated(100'001), too_large},
                   });
}

constexpr int code_page_at = 29;
// The name as the fixture stores it, with its padding to 6 bytes.
constexpr char gbk_name[] = "\xC0\xEE\xCB\xC4  ";  // 李四

TEST(ReadDbf, SkipsDeletedRecordsAndRemovesPadding) {
    for (const char* name : {"dbase3.dbf", "foxpro.dbf"}) {
        // The number is the record's place in the file, so the deleted record 2 leaves a gap.
        EXPECT_EQ(rows_of("Dbf", fixture(name)), "1:101|张喆|王堃 3:103|李四|") << name;
    }
}

TEST(ReadDbf, FollowsTheCodePageOfTheHeader) {
    // Blanks the other names with as many spaces, since their GBK bytes would be wrong in the code
    // page under test. The new name must fit into 6 bytes, or the records after it would shift.
    const auto with_name = [](char code_page, const QByteArray& name) {
        QByteArray file = patched(fixture("dbase3.dbf"), code_page_at, {1, code_page});
        file.replace(QByteArray::fromHex("d5c586b4"), "    ").replace(QByteArray::fromHex("cdf588d2"), "    ");
        file.replace(QByteArray::fromHex("d2d1c9beb3fd"), "      ");
        return rows_of("dbf", file.replace(gbk_name, name.leftJustified(6)));
    };
    // Without a code page the encoding is told from the bytes, so GB18030 and UTF-8 both work. A
    // given code page decides by itself.
    EXPECT_EQ(with_name(0x00, QByteArray::fromHex("fe9f 9534b235")), "1:101|| 3:103|䶮𠮷|");
    EXPECT_EQ(with_name(0x00, "张三"), "1:101|| 3:103|张三|");
    EXPECT_EQ(with_name(0x03, "Ren\xE9"), "1:101|| 3:103|René|");
    EXPECT_EQ(with_name(0x78, QByteArray::fromHex("b169")), "1:101|| 3:103|張|");
}

TEST(ReadDbf, RefusesBadFiles) {
    const QByteArray table = fixture("dbase3.dbf");
    // Offset 4 holds the number of records, 10 the length of a record and 15 the mark of
    // encryption. The descriptors of the fields start at 32 and take 32 bytes each, so 64 + 11 is
    // the type of the second field. The space at + 3 replaces the second byte of 四 and leaves half
    // a character in record 3.
    expect_refused("dbf", {
                              {"workbook", fixture("xlwt.xls"), "dBASE"},
                              {"encrypted", patched(table, 15, "\1"), encrypted},
                              {"claimed records", patched(table, 4, u32(0x7FFFFFFF)), damaged},
                              {"fields beyond the record", patched(table, 10, u16(9)), damaged},
                              {"memo field", patched(table, 64 + 11, "M"), "字段"},
                              {"unknown code page", patched(table, code_page_at, "\xEE"), bad_characters, 1},
                              {"half a character", patched(table, table.indexOf(gbk_name) + 3, " "), bad_characters, 3},
                          });
}

}  // namespace
}  // namespace pavex
