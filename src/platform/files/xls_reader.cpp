// The cells of an Excel 97-2003 workbook. Its stream of records ("BIFF8") starts with a section on the workbook as a
// whole, which is followed by one section for each sheet.

#include <QtEndian>
#include <bit>

#include "platform/files/containers.h"
#include "platform/files/formats.h"
#include "platform/files/refusals.h"

namespace pavex::files {
namespace {

enum class RecordType : quint16 {
    Formula = 0x0006,
    EndOfSection = 0x000A,
    FilePassword = 0x002F,
    Continuation = 0x003C,
    Window = 0x003D,
    SheetEntry = 0x0085,
    PackedNumbers = 0x00BD,
    RichText = 0x00D6,
    StringTable = 0x00FC,
    SharedText = 0x00FD,
    Number = 0x0203,
    Text = 0x0204,
    BooleanOrError = 0x0205,
    FormulaText = 0x0207,
    PackedNumber = 0x027E,
    BeginOfSection = 0x0809,
};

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
};

QByteArray workbook_stream(const QByteArray& file) {
    if (auto stream = ole_stream(file, "Workbook")) return *stream;
    if (ole_stream(file, "EncryptionInfo")) refuse(Refusal::Encrypted);  // an .xlsx with a password
    refuse(ole_stream(file, "Book") ? Refusal::WorkbookTooOld : Refusal::NotAWorkbook);
}

QStringList read_string_table(Records& records) {
    records.skip(4);  // how often the strings are used
    const auto count = records.read<quint32>();
    QStringList strings;
    while (strings.size() < count && !records.at_end()) strings << records.read_string();
    return strings;
}

Workbook read_workbook_section(Records records) {
    constexpr quint16 excel_97 = 0x0600;
    if (records.next() != RecordType::BeginOfSection) refuse(Refusal::Damaged);
    if (records.read<quint16>() != excel_97) refuse(Refusal::WorkbookTooOld);

    Workbook workbook;
    for (;;) {
        switch (records.next()) {
            case RecordType::FilePassword: refuse(Refusal::Encrypted);
            case RecordType::SheetEntry: workbook.sheet_offsets.push_back(records.read<quint32>()); break;
            case RecordType::StringTable: workbook.strings = read_string_table(records); break;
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
    SheetReader(Records records, const QStringList& strings, RowCollector& rows)
        : records_(records), strings_(strings), rows_(rows) {}

    void read() {
        enter_worksheet();
        for (;;) {
            switch (records_.next()) {
                case RecordType::SharedText: read_shared_text(); break;
                case RecordType::Text:
                case RecordType::RichText: read_text(); break;
                case RecordType::Number: read_number(); break;
                case RecordType::PackedNumber:
                case RecordType::PackedNumbers: read_packed_numbers(); break;
                case RecordType::BooleanOrError: read_boolean_or_error(); break;
                case RecordType::Formula: read_formula_result(); break;
                case RecordType::FormulaText: read_formula_text(); break;
                case RecordType::BeginOfSection: skip_chart(); break;
                case RecordType::EndOfSection: return refuse_missing_formula_text();
                default: break;
            }
        }
    }

private:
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
    void enter_cell() {
        refuse_missing_formula_text();
        row_ = records_.read<quint16>() + 1;
        column_ = records_.read<quint16>();
        skip_format();
    }

    void skip_format() { records_.skip(2); }

    void read_shared_text() {
        enter_cell();
        const auto index = records_.read<quint32>();
        if (index >= strings_.size()) refuse(Refusal::Damaged, row_);
        rows_.add_text(row_, column_, strings_[index]);
    }

    void read_text() {
        enter_cell();
        rows_.add_text(row_, column_, records_.read_string());
    }

    void read_number() {
        enter_cell();
        rows_.add_number(row_, column_, records_.read<double>());
    }

    void read_packed_numbers() {
        constexpr int format_and_number_size = 6;
        enter_cell();
        for (;; ++column_) {
            rows_.add_number(row_, column_, unpack_number(records_.read<qint32>()));
            if (records_.remaining() < format_and_number_size) return;
            skip_format();
        }
    }

    void read_boolean_or_error() {
        enter_cell();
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

    void refuse_missing_formula_text() const {
        if (awaits_formula_text_) refuse(Refusal::FormulaWithoutResult, row_);
    }

    Records records_;
    const QStringList& strings_;
    RowCollector& rows_;
    int row_ = 0;
    int column_ = 0;
    bool awaits_formula_text_ = false;
};

}  // namespace

void read_xls(const QByteArray& file, RowCollector& rows) {
    const QByteArray stream = workbook_stream(file);
    const Workbook workbook = read_workbook_section(Records(stream, 0));
    const size_t active = workbook.active_sheet.value_or(0);
    if (active >= workbook.sheet_offsets.size()) refuse(Refusal::Damaged);
    SheetReader(Records(stream, workbook.sheet_offsets[active]), workbook.strings, rows).read();
}

}  // namespace pavex::files
