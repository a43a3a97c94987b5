#include "roster/import.h"

#include <QFileInfo>

#include "platform/ui/file_dialogs.h"
#include "state/messages.h"

namespace pavex {
namespace {

QString complaint_about(const Form& form, int position) {
    const Column& column = form.columns[position];
    const QString field = QString("第%1列（%2）").arg(position + 1).arg(form.heading(column.name).text);
    if (column.type == ColumnType::Number) return field + "不是整数。请改成整数或留空；如果这一行是标题，请删除它。";
    return field + QString("超过了%1个字，请改短后重新导入。").arg(column.length);
}

/// The cell as the operator sees it. A U+FEFF before a name is a byte order mark that came along with a copy out of
/// a file: no one can see it, yet the name would be another than the one shown, printed and typed.
QString cleaned(const QString& cell) {
    QStringView text = QStringView(cell).trimmed();
    while (text.startsWith(QChar::ByteOrderMark)) text = text.sliced(1).trimmed();
    // A line break inside a cell could be neither shown nor typed over.
    return text.toString().remove('\r').replace('\n', ' ');
}

Result<std::vector<Record>, FileError> read_records(const QString& path, const Form& form, int columns) {
    const auto rows = read_table(path, columns);
    if (!rows) return rows.error();

    std::vector<Record> records;
    for (const FileRow& row : *rows) {
        Record& record = records.emplace_back();
        for (int position = 0; position < columns; ++position) {
            const auto value = form.columns[position].parse(cleaned(row.cells[position]));
            if (!value) return FileError{complaint_about(form, position), row.number};
            record.push_back(*value);
        }
    }
    return records;
}

}  // namespace

bool import_rows(GridWindow& grid, int columns) {
    const QString path = ask_file_to_open(
        &grid, "选择文件", {"Excel 2003(*.xls)", "Excel2007 (*.xlsx)", "文本文件 (*.txt)", "数据库文件(*.dbf)"});
    if (!is_importable(path)) return false;

    auto records = read_records(path, grid.rows().form(), columns);
    if (!records) {
        const FileError& error = records.error();
        const QString place = error.row > 0 ? QString("第%1行：").arg(error.row) : QString();
        stop_notice("无法导入文件“" + QFileInfo(path).fileName() + "”。\n" + place + error.reason, hint_title);
        return false;
    }
    if (records->empty()) return false;
    grid.rows().append_rows(std::move(*records));
    return true;
}

}  // namespace pavex
