/*
 * Turns a dBASE table held in memory into cells for a RowCollector. read_dbf checks the header
 * bytes first, then lets shapelib parse the table through hooks that read from a QBuffer, and
 * derives the visible fields and the encoding from the result. Each record that isn't deleted is
 * cut up by field offset and width, and add_field makes text or a number of each piece. Failures
 * leave through refuse(), which throws.
 */
#include <shapefil.h>

#include <QBuffer>
#include <QtEndian>
#include <memory>

#include "platform/files/encodings.h"
#include "platform/files/formats.h"
#include "platform/files/refusals.h"

namespace pavex::files {
namespace {

using Table = std::unique_ptr<DBFInfo, decltype(&DBFClose)>;

struct Field {
    char type;
    int offset;
    int width;
};

/// Checks what shapelib doesn't: it takes any bytes for a table.
void check_header(const QByteArray& file) {
    constexpr int header_size = 32;
    constexpr int encryption_offset = 15;
    // dBASE III to V, FoxBASE, FoxPro and Visual FoxPro, with and without memo files.
    constexpr QByteArrayView versions = "\x03\x30\x31\x32\x43\x63\x83\x8B\xCB\xF5\xFB";
    if (file.size() < header_size || !versions.contains(file[0])) refuse(Refusal::NotDbase);
    if (file[encryption_offset] == 1) refuse(Refusal::Encrypted);
}

// To shapelib an SAFile is just a handle; here it is the address of the QBuffer given to
// open_table, and this undoes that cast.
QBuffer& buffer_of(SAFile file) {
    return *reinterpret_cast<QBuffer*>(file);
}

/// Lets shapelib read from memory. Given a path, it would change the ending's letter case and read files beside it.
Table open_table(QBuffer& buffer) {
    static constexpr char name[] = "table.dbf";
    thread_local SAFile opening = nullptr;  // the hooks have no argument to carry it

    SAHooks hooks{};
    // Any other name, such as that of a code page file beside the table, is reported as not there.
    hooks.FOpen = [](const char* path, const char*) { return qstrcmp(path, name) == 0 ? opening : nullptr; };
    hooks.FRead = [](void* to, SAOffset size, SAOffset count, SAFile file) -> SAOffset {
        // The result counts whole items, as fread does: 10 bytes read at size 4 give 2. Size 0
        // would divide by zero.
        return size == 0 ? 0 : buffer_of(file).read(static_cast<char*>(to), size * count) / size;
    };
    hooks.FSeek = [](SAFile file, SAOffset offset, int) -> SAOffset {
        return qint64(offset) <= buffer_of(file).size() && buffer_of(file).seek(offset) ? 0 : -1;
    };
    hooks.FClose = [](SAFile) { return 0; };
    hooks.Error = [](const char*) {};

    opening = reinterpret_cast<SAFile>(&buffer);
    Table table(DBFOpenLL(name, "rb", &hooks), DBFClose);
    opening = nullptr;
    if (!table) refuse(Refusal::NotDbase);
    return table;
}

std::vector<Field> fields_of(const Table& table) {
    constexpr char hidden_null_flags = '0';
    std::vector<Field> fields;
    for (int i = 0; i < table->nFields; ++i) {
        const Field field{table->pachFieldType[i], table->panFieldOffset[i], table->panFieldSize[i]};
        // add_field will view that many bytes at this offset of the record, so a field that
        // reaches past the record's end must not get through.
        if (field.offset + field.width > table->nRecordLength) refuse(Refusal::NotDbase);
        // The hidden field takes no column: with the types C, 0 and N, the N becomes column 1.
        if (field.type != hidden_null_flags) fields.push_back(field);
    }
    if (fields.empty()) refuse(Refusal::NotDbase);
    return fields;
}

const char* encoding_of(const QByteArray& file, const Table& table) {
    // clang-format off
    switch (table->iLanguageDriver) {
        // Not given, or "that of the system". Some programs write UTF-8 and don't say so.
        case 0x00: case 0x57: return is_chinese_utf8(file.mid(table->nHeaderLength)) ? "UTF-8" : "GB18030";
        case 0x4D: case 0x7A: return "GB18030";
        case 0x4F: case 0x78: return "windows-950";
        case 0x4E: case 0x79: return "windows-949";
        case 0x13: case 0x7B: return "windows-932";
        case 0x03: case 0x58: case 0x59: return "windows-1252";
        case 0xC8: return "windows-1250";
        case 0xC9: return "windows-1251";
        case 0xCA: return "windows-1254";
        case 0xCB: return "windows-1253";
        case 0x7C: return "windows-874";
        case 0x7D: return "windows-1255";
        case 0x7E: return "windows-1256";
        case 0x01: case 0x1B: return "IBM437";
        case 0x02: case 0x37: return "IBM850";
        case 0x1F: case 0x64: return "IBM852";
        case 0x26: case 0x65: return "IBM866";
        case 0xF0: return "UTF-8";
        default: return "US-ASCII";  // what the unknown code pages share; the rest is refused rather than guessed
    }
    // clang-format on
}

QByteArrayView without_padding(QByteArrayView bytes) {
    while (bytes.endsWith(' ') || bytes.endsWith('\0')) bytes.chop(1);
    return bytes;
}

/// Numbers are stored as right-aligned digits: "  101.00" reads 101.
QString number_text(QByteArrayView bytes) {
    // "  101.00" is trimmed to "101.00", loses its zeros to give "101." and then its point. Zeros
    // go only where there is a point, so "100" stays as it is.
    QByteArrayView digits = without_padding(bytes).trimmed();
    if (digits.contains('.')) {
        while (digits.endsWith('0')) digits.chop(1);
        if (digits.endsWith('.')) digits.chop(1);
    }
    return QString::fromLatin1(digits);
}

template <class T>
T binary_number(QByteArrayView bytes) {
    // The width comes from the file, so it has to match before T is read: 4 bytes for 'I', 8 for
    // 'B'.
    if (bytes.size() != sizeof(T)) refuse(Refusal::UnreadableField);
    return qFromLittleEndian<T>(bytes.data());
}

void add_field(char type, QByteArrayView bytes, const char* encoding, int row, int column, RowCollector& rows) {
    switch (type) {
        case 'C':
        case 'D':
        case 'L':
            if (const auto text = decode(without_padding(bytes), encoding)) return rows.add_text(row, column, *text);
            refuse(Refusal::BadCharacters, row);
        case 'N':
        case 'F': return rows.add_text(row, column, number_text(bytes));
        case 'I': return rows.add_number(row, column, binary_number<qint32>(bytes));
        case 'B': return rows.add_number(row, column, binary_number<double>(bytes));
        default: refuse(Refusal::UnreadableField);
    }
}

}  // namespace

void read_dbf(const QByteArray& file, RowCollector& rows) {
    constexpr char deleted = '*';
    check_header(file);
    // Declared before the table and so destroyed after it, since DBFClose may still go through the
    // hooks.
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    const Table table = open_table(buffer);
    const std::vector<Field> fields = fields_of(table);
    const char* encoding = encoding_of(file, table);

    for (int row = 1; row <= DBFGetRecordCount(table.get()); ++row) {
        const char* record = DBFReadTuple(table.get(), row - 1);
        if (!record) refuse(Refusal::Damaged);
        // A deleted record keeps its number: if record 2 of three is deleted, the others are still
        // rows 1 and 3.
        if (record[0] == deleted) continue;
        // Stops at the first unwanted column, so a field of an unsupported type further on doesn't
        // get the file refused.
        for (int column = 0; column < std::ssize(fields) && rows.wants(row, column); ++column) {
            const Field& field = fields[column];
            add_field(field.type, {record + field.offset, field.width}, encoding, row, column, rows);
        }
    }
}

}  // namespace pavex::files
