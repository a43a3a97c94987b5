// The cells of an Excel 97-2003 workbook. Its stream of records ("BIFF8") starts with a section on the workbook as a
// whole, which is followed by one section for each sheet. Some programs still write a few cells in the records of
// Excel 2 to 4 into it, which Excel reads too.

#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>

#include "platform/files/containers.h"
#include "platform/files/encodings.h"
#include "platform/files/formats.h"
#include "platform/files/refusals.h"

namespace pavex::files {
namespace {

enum class RecordType : quint16 {
    Excel2Integer = 0x0002,
    Excel2Number = 0x0003,
    Excel2Text = 0x0004,
    Excel2BooleanOrError = 0x0005,
    Formula = 0x0006,
    Excel2FormulaText = 0x0007,
    EndOfSection = 0x000A,
    FilePassword = 0x002F,
    Continuation = 0x003C,
    Window = 0x003D,
    CodePage = 0x0042,
    SheetEntry = 0x0085,
    PackedNumbers = 0x00BD,
    RichText = 0x00D6,
    StringTable = 0x00FC,
    SharedText = 0x00FD,
    Number = 0x0203,
    Text = 0x0204,
    BooleanOrError = 0x0205,
    Excel3Formula = 0x0206,
    FormulaText = 0x0207,
    PackedNumber = 0x027E,
    Excel4Formula = 0x0406,
    BeginOfSection = 0x0809,
};

constexpr quint16 excel_97 = 0x0600;

/// Reads a stream record by record, and a record field by field, going on into its continuation records.
class Records {
public:
    Records(QByteArrayView stream, qsizetype offset) : rest_(stream) { cut(rest_, offset); }

    /// Moves to the next record.
    RecordType next() {
        const auto type = RecordType{qFromLittleEndian<quint16>(cut(rest_, 2).data())};
        const auto size = qFromLittleEndian<quint16>(cut(rest_, 2).data());
        fields_ = cut(rest_, size);
        return type;
    }

    /// How many bytes are left before the next record or continuation.
    qsizetype remaining() const { return fields_.size(); }
    bool at_end() const { return fields_.empty() && !is_continued(); }

    template <class T>
    T read() {
        if (fields_.empty()) enter_continuation();
        return qFromLittleEndian<T>(cut(fields_, sizeof(T)).data());
    }

    /// Bytes that stand within the record.
    QByteArrayView read_bytes(qsizetype size) { return cut(fields_, size); }

    void skip(qsizetype size) {
        while (size > remaining()) {
            size -= remaining();
            enter_continuation();
        }
        cut(fields_, size);
    }

    QString read_string() {
        constexpr quint8 has_phonetics = 0x04;
        constexpr quint8 has_runs = 0x08;
        constexpr qsizetype run_size = 4;
        const auto length = read<quint16>();
        const auto flags = read<quint8>();
        const qsizetype runs = flags & has_runs ? read<quint16>() : 0;
        const qsizetype phonetics_size = flags & has_phonetics ? read<quint32>() : 0;
        QString text = read_characters(length, flags);
        skip(runs * run_size + phonetics_size);
        return text;
    }

private:
    /// Takes the first bytes off a view. Every read goes through here, so none can pass the stream's end.
    static QByteArrayView cut(QByteArrayView& bytes, qsizetype size) {
        if (size > bytes.size()) refuse(Refusal::Damaged);
        return std::exchange(bytes, bytes.sliced(size)).first(size);
    }

    bool is_continued() const { return Records(*this).next() == RecordType::Continuation; }

    void enter_continuation() {
        if (next() != RecordType::Continuation) refuse(Refusal::Damaged);
    }

    QString read_characters(int length, quint8 flags) {
        constexpr quint8 is_wide = 0x01;
        QString text;
        while (text.size() < length) {
            // A continuation in the middle of a string says anew how wide its characters are.
            if (fields_.empty()) {
                flags = read<quint8>();
            } else {
                text += QChar(flags & is_wide ? read<quint16>() : read<quint8>());
            }
        }
        return text;
    }

    QByteArrayView rest_;
    QByteArrayView fields_;
};

struct Workbook {
    QStringList strings;
    std::vector<quint32> sheet_offsets;
    std::optional<quint16> active_sheet;
    QByteArray encoding = "US-ASCII";  ///< of the 8-bit texts of Excel 2 cells
};

bool starts_excel_97_records(QByteArrayView stream) {
    constexpr int version_at = 4;
    return stream.size() >= version_at + 2 &&
           RecordType{qFromLittleEndian<quint16>(stream.data())} == RecordType::BeginOfSection &&
           qFromLittleEndian<quint16>(stream.data() + version_at) == excel_97;
}

/// Excel 97 names the stream "Workbook" and Excel 95 "Book", but some programs write the records of Excel 97 under
/// the older name: the version in the first record tells.
QByteArray workbook_stream(const QByteArray& file) {
    if (auto stream = ole_stream(file, "Workbook")) return *stream;
    if (ole_stream(file, "EncryptionInfo")) refuse(Refusal::Encrypted);  // an .xlsx with a password
    const auto stream = ole_stream(file, "Book");
    if (!stream) refuse(Refusal::NotAWorkbook);
    if (!starts_excel_97_records(*stream)) refuse(Refusal::WorkbookTooOld);
    return *stream;
}

/// Excel 97 and later write code page 1200, UTF-16, which says nothing about 8-bit texts; only ASCII is sure then.
QByteArray encoding_of(quint16 code_page) {
    constexpr quint16 first_windows_page = 1250;
    constexpr quint16 last_windows_page = 1258;
    const QByteArray windows_page = "windows-" + QByteArray::number(code_page);
    switch (code_page) {
        case 936: return "GB18030";
        case 874:
        case 932:
        case 949:
        case 950: return windows_page;
        case 65001: return "UTF-8";
        default: return code_page >= first_windows_page && code_page <= last_windows_page ? windows_page : "US-ASCII";
    }
}

QStringList read_string_table(Records& records) {
    records.skip(4);  // how often the strings are used
    const auto count = records.read<quint32>();
    QStringList strings;
    while (strings.size() < count && !records.at_end()) strings << records.read_string();
    return strings;
}

Workbook read_workbook_section(Records records) {
    if (records.next() != RecordType::BeginOfSection) refuse(Refusal::Damaged);
    if (records.read<quint16>() != excel_97) refuse(Refusal::WorkbookTooOld);

    Workbook workbook;
    for (;;) {
        switch (records.next()) {
            case RecordType::FilePassword: refuse(Refusal::Encrypted);
            case RecordType::SheetEntry: workbook.sheet_offsets.push_back(records.read<quint32>()); break;
            case RecordType::StringTable: workbook.strings = read_string_table(records); break;
            case RecordType::CodePage: workbook.encoding = encoding_of(records.read<quint16>()); break;
            case RecordType::Window:
                records.skip(10);  // position, size and flags
                if (!workbook.active_sheet) workbook.active_sheet = records.read<quint16>();
                break;
            case RecordType::EndOfSection: return workbook;
            default: break;
        }
    }
}

/// A number in 32 bits: an integer or the upper bits of a double, possibly in hundredths.
double unpack_number(qint32 packed) {
    constexpr qint32 in_hundredths = 0x01;
    constexpr qint32 is_integer = 0x02;
    const double number = packed & is_integer ? packed >> 2 : std::bit_cast<double>(quint64(packed >> 2) << 34);
    return packed & in_hundredths ? number / 100 : number;
}

class SheetReader {
public:
    SheetReader(Records records, const Workbook& workbook, RowCollector& rows)
        : records_(records), workbook_(workbook), rows_(rows) {}

    void read() {
        enter_worksheet();
        for (;;) {
            switch (records_.next()) {
                case RecordType::SharedText: read_shared_text(); break;
                case RecordType::Text:
                case RecordType::RichText: read_text(); break;
                case RecordType::Excel2Text: read_excel_2_text(); break;
                case RecordType::Number: read_number(format_size); break;
                case RecordType::Excel2Number: read_number(excel_2_format_size); break;
                case RecordType::Excel2Integer: read_excel_2_integer(); break;
                case RecordType::PackedNumber:
                case RecordType::PackedNumbers: read_packed_numbers(); break;
                case RecordType::BooleanOrError: read_boolean_or_error(format_size); break;
                case RecordType::Excel2BooleanOrError: read_boolean_or_error(excel_2_format_size); break;
                case RecordType::Formula:
                case RecordType::Excel3Formula:
                case RecordType::Excel4Formula: read_formula_result(); break;
                case RecordType::FormulaText: read_formula_text(); break;
                case RecordType::Excel2FormulaText: read_excel_2_formula_text(); break;
                case RecordType::BeginOfSection: skip_chart(); break;
                case RecordType::EndOfSection: return refuse_missing_formula_text();
                default: break;
            }
        }
    }

private:
    // A cell of Excel 2 has three bytes of attributes where later cells have the index of a format.
    static constexpr qsizetype format_size = 2;
    static constexpr qsizetype excel_2_format_size = 3;

    void enter_worksheet() {
        constexpr quint16 worksheet = 0x0010;
        if (records_.next() != RecordType::BeginOfSection) refuse(Refusal::Damaged);
        records_.skip(2);  // version
        if (records_.read<quint16>() != worksheet) refuse(Refusal::NotAWorksheet);
    }

    /// A chart on the sheet is a section within the sheet's, with cells of its own.
    void skip_chart() {
        while (records_.next() != RecordType::EndOfSection) continue;
    }

    /// Reads what the records of all cells start with.
    void enter_cell(qsizetype format = format_size) {
        refuse_missing_formula_text();
        row_ = records_.read<quint16>() + 1;
        column_ = records_.read<quint16>();
        records_.skip(format);
    }

    /// Excel 2 gives an 8-bit text its length in one byte, and leaves its encoding to the workbook's code page.
    QString read_excel_2_string() {
        const QByteArrayView bytes = records_.read_bytes(records_.read<quint8>());
        const auto text = decode(bytes, workbook_.encoding.constData());
        if (!text) refuse(Refusal::BadCharacters, row_);
        return *text;
    }

    void read_shared_text() {
        enter_cell();
        const auto index = records_.read<quint32>();
        if (index >= workbook_.strings.size()) refuse(Refusal::Damaged, row_);
        rows_.add_text(row_, column_, workbook_.strings[index]);
    }

    void read_text() {
        enter_cell();
        rows_.add_text(row_, column_, records_.read_string());
    }

    void read_excel_2_text() {
        enter_cell(excel_2_format_size);
        rows_.add_text(row_, column_, read_excel_2_string());
    }

    void read_number(qsizetype format) {
        enter_cell(format);
        rows_.add_number(row_, column_, records_.read<double>());
    }

    void read_excel_2_integer() {
        enter_cell(excel_2_format_size);
        rows_.add_number(row_, column_, records_.read<quint16>());
    }

    void read_packed_numbers() {
        constexpr int format_and_number_size = 6;
        enter_cell();
        for (;; ++column_) {
            rows_.add_number(row_, column_, unpack_number(records_.read<qint32>()));
            if (records_.remaining() < format_and_number_size) return;
            records_.skip(format_size);
        }
    }

    void read_boolean_or_error(qsizetype format) {
        enter_cell(format);
        const bool value = records_.read<quint8>();
        const bool is_error = records_.read<quint8>();
        if (is_error) return rows_.add_error_value(row_, column_);
        rows_.add_boolean(row_, column_, value);
    }

    /// The result is a double, unless its top 16 bits are all set: then its lowest byte says what it is.
    void read_formula_result() {
        enum Kind { Text, Boolean, Error, Empty };
        enter_cell();
        const auto result = records_.read<quint64>();
        if (result >> 48 != 0xFFFF) return rows_.add_number(row_, column_, std::bit_cast<double>(result));
        switch (result & 0xFF) {
            case Text: awaits_formula_text_ = rows_.wants(row_, column_); break;
            case Boolean: rows_.add_boolean(row_, column_, (result >> 16) & 0xFF); break;
            case Error: rows_.add_error_value(row_, column_); break;
            case Empty: break;
            default: refuse(Refusal::Damaged, row_);
        }
    }

    void read_formula_text() {
        if (std::exchange(awaits_formula_text_, false)) rows_.add_text(row_, column_, records_.read_string());
    }

    void read_excel_2_formula_text() {
        if (std::exchange(awaits_formula_text_, false)) rows_.add_text(row_, column_, read_excel_2_string());
    }

    void refuse_missing_formula_text() const {
        if (awaits_formula_text_) refuse(Refusal::FormulaWithoutResult, row_);
    }

    Records records_;
    const Workbook& workbook_;
    RowCollector& rows_;
    int row_ = 0;
    int column_ = 0;
    bool awaits_formula_text_ = false;
};

}  // namespace

bool is_early_excel_worksheet(const QByteArray& file) {
    constexpr std::array begin_of_section = {0x0009, 0x0209, 0x0409};  // of Excel 2, 3 and 4
    constexpr std::array kinds = {0x0010, 0x0020, 0x0040, 0x0100};     // worksheet, chart, macros, workbook of Excel 4
    constexpr int size_at = 2;
    constexpr int kind_at = 6;
    if (file.size() < kind_at + 2 || qFromLittleEndian<quint16>(file.data() + size_at) < 4) return false;
    return std::ranges::count(begin_of_section, qFromLittleEndian<quint16>(file.data())) > 0 &&
           std::ranges::count(kinds, qFromLittleEndian<quint16>(file.data() + kind_at)) > 0;
}

void read_xls(const QByteArray& file, RowCollector& rows) {
    const QByteArray stream = workbook_stream(file);
    const Workbook workbook = read_workbook_section(Records(stream, 0));
    if (workbook.sheet_offsets.empty()) refuse(Refusal::Damaged);
    // Programs that delete sheets may keep the index of one that is gone. Office programs open such a workbook, so
    // it is read from its first sheet, as one that saved no view.
    const size_t saved = workbook.active_sheet.value_or(0);
    const size_t active = saved < workbook.sheet_offsets.size() ? saved : 0;
    SheetReader(Records(stream, workbook.sheet_offsets[active]), workbook, rows).read();
}

}  // namespace pavex::files
