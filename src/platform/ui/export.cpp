/*
 * Exports a grid to a file that the operator picks and reports how it went. A write ends in one of
 * three ways: a failure stops with a message that names the row where it can, a file saved without
 * the disk's confirmation brings a warning, and a full success shows nothing.
 */
#include "platform/ui/export.h"

#include <QFileInfo>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"

namespace pavex {
namespace {

QString cell_text(const ExportTable& table, int row, int column) {
    const ExportCell& cell = table.rows.at(row).at(column);
    if (const int* number = std::get_if<int>(&cell)) return QString::number(*number);
    return std::get<QString>(cell);
}

}  // namespace

void save_as(GridWindow& grid) {
    const QString path =
        ask_file_to_save(&grid, "导出", {"Excel工作簿 (*.xlsx)", "逗号分隔的文本 (*.csv)", "制表符分隔的文本 (*.txt)"});
    // Without a path there is nothing to write, and no message is shown.
    if (path.isEmpty()) return;
    const QString file = QFileInfo(path).fileName();
    const ExportTable table = grid.shown_table();
    const auto written = write_table(path, table);
    if (!written) {
        // Rows of the file count from 1 and table.rows begins at the file's row 2, so an error in
        // row 5 is looked up at index 3. Row 1 or less, a row past the table or an empty one
        // leaves the message without a row.
        const FileError& error = written.error();
        // A row that the file can't hold is named by its first cell, which in every grid that is exported is the
        // group's number.
        const QString row =
            error.row <= 1 || error.row - 2 >= std::ssize(table.rows) || table.rows[error.row - 2].empty()
                ? QString()
                : QString("第%1行（%2 %3）：")
                      .arg(error.row)
                      .arg(table.headings.first(), cell_text(table, error.row - 2, 0));
        message_box({Message::Kind::Stop, hint_title, "无法导出到文件“" + file + "”。\n" + row + error.reason});
        return;
    }
    if (!written->unconfirmed.isEmpty()) warn_unconfirmed(file, written->unconfirmed);
}

void warn_unconfirmed(const QString& file, const QString& reason) {
    message_box({Message::Kind::Information, hint_title,
                 "文件“" + file +
                     "”已保存，但磁盘没有确认它已经存稳：如果现在断电或拔出U盘，这里可能还是原来的文件。\n" + reason});
}

}  // namespace pavex
