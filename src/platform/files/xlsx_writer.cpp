#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/files/formats.h"
#include "platform/files/refusals.h"
#include "platform/system/system_reasons.h"

namespace pavex::files {
namespace {

using Workbook = std::unique_ptr<lxw_workbook, decltype(&lxw_workbook_free)>;

void check(lxw_error error) {
    if (error != LXW_NO_ERROR) refuse(Refusal::CannotWrite);
}

/// Gives up where the workbook can't be made in the folder for temporary files, which is not where the operator saves.
[[noreturn]] void refuse_scratch() {
    refuse(Refusal::NoScratchRoom, 0, QDir::toNativeSeparators(QDir::tempPath()));
}

/// Whether XML 1.0 can hold the character: not a control but tab and line feed, not a lone half of a surrogate pair,
/// not U+FFFE or U+FFFF. A carriage return it would read as a line feed.
bool xml_holds(char16_t c) {
    return (c >= 0x20 || c == '\t' || c == '\n') && !QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF;
}

/// Whether the text at that place reads like an escape, _xHHHH_.
bool is_escape_at(const QString& text, qsizetype at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    return std::all_of(text.begin() + at + 2, text.begin() + at + 6, [](QChar c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

/// The text as a workbook holds it: each character that XML can't hold as _xHHHH_, and the underscore of what reads
/// like that as _x005F_, so that every office program, and our own reader, read back what was written. Names come in
/// from files of every kind, and a misread UTF-16 file leaves U+FFFE in them.
QString escaped(const QString& text) {
    QString written;
    written.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            written += text[at];
            written += text[++at];
        } else if (!xml_holds(c) || is_escape_at(text, at)) {
            written += QString::asprintf("_x%04X_", unsigned{c});
        } else {
            written += text[at];
        }
    }
    return written;
}

/// Gives up on a cell that the library refused; `row` counts as the workbook does, from 1.
void check_cell(lxw_error error, int row) {
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) refuse(Refusal::ExportCellTooLong, row);
    if (error == LXW_ERROR_MEMORY_MALLOC_FAILED) refuse(Refusal::CannotWrite, 0, reason_for(ENOMEM));
    if (error != LXW_NO_ERROR) refuse(Refusal::CannotWrite, row);
}

lxw_error write_cell(lxw_worksheet* sheet, int row, int column, const ExportCell& cell, lxw_format* format) {
    if (const int* number = std::get_if<int>(&cell)) return worksheet_write_number(sheet, row, column, *number, format);
    // The library leaves the cell of an empty string blank.
    return worksheet_write_string(sheet, row, column, escaped(std::get<QString>(cell)).toUtf8().constData(), format);
}

/// In widths of a digit, of which a Chinese character takes two.
int width_of(const ExportCell& cell) {
    if (const int* number = std::get_if<int>(&cell)) return QString::number(*number).size();
    const auto& text = std::get<QString>(cell);
    return text.size() + std::count_if(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7F; });
}

void fit_column(lxw_worksheet* sheet, int column, const ExportTable& table) {
    constexpr int margin = 3;
    constexpr int narrowest = 8;
    constexpr int widest = 80;
    int width = width_of(table.headings[column]);
    for (const auto& row : table.rows) {
        if (column < std::ssize(row)) width = std::max(width, width_of(row[column]));
    }
    check(worksheet_set_column(sheet, column, column, std::clamp(width + margin, narrowest, widest), nullptr));
}

void write_row(lxw_worksheet* sheet, int row, const auto& cells, lxw_format* format) {
    for (int column = 0; column < std::ssize(cells); ++column) {
        check_cell(write_cell(sheet, row, column, cells[column], format), row + 1);
    }
}

void write_workbook(const QString& path, const ExportTable& table) {
    // The library only takes memory until it is closed.
    Workbook workbook(workbook_new(QFile::encodeName(path).constData()), lxw_workbook_free);
    lxw_worksheet* sheet = workbook ? workbook_add_worksheet(workbook.get(), nullptr) : nullptr;
    lxw_format* bold = workbook ? workbook_add_format(workbook.get()) : nullptr;
    if (!sheet || !bold) refuse(Refusal::CannotWrite, 0, reason_for(ENOMEM));
    format_set_bold(bold);

    write_row(sheet, 0, table.headings, bold);
    for (int row = 0; row < std::ssize(table.rows); ++row) write_row(sheet, row + 1, table.rows[row], nullptr);
    for (int column = 0; column < table.headings.size(); ++column) fit_column(sheet, column, table);
    if (workbook_close(workbook.release()) != LXW_NO_ERROR) refuse_scratch();
}

/// The library doesn't notice when a full disk cuts its scratch files short.
bool reads_back(const QByteArray& file) try {
    RowCollector no_cells(0);
    read_xlsx(file, no_cells);
    return true;
} catch (const FileError&) {
    return false;
}

}  // namespace

QByteArray to_xlsx(const ExportTable& table) {
    // The library writes only to a path.
    const QTemporaryDir folder;
    if (!folder.isValid()) refuse_scratch();
    QFile file(folder.filePath("table.xlsx"));
    write_workbook(file.fileName(), table);
    if (!file.open(QIODevice::ReadOnly)) refuse_scratch();
    QByteArray content = file.readAll();
    if (!reads_back(content)) refuse_scratch();
    return content;
}

}  // namespace pavex::files
