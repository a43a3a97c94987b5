#pragma once

#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

#include "platform/base/result.h"

namespace pavex {

/// Why a file could not be read or written.
struct FileError {
    QString reason;  ///< for the operator: what is wrong and what to do about it; does not name the file or the row
    int row = 0;     ///< the row concerned, as the operator's office program counts it; 0 if there is none
};

struct FileRow {
    int number = 0;     ///< as the operator's office program counts it, from 1
    QStringList cells;  ///< exactly as many as were asked for; a missing cell is empty
};

/// Whether the path's ending, in any letter case, is one that read_table knows: .xls, .xlsx, .txt or .dbf.
bool is_importable(const QString& path);

/// The data rows of a file, cut to their first `columns` cells. A workbook's first row is its heading and is left
/// out; so is every row that has nothing in those cells.
Result<std::vector<FileRow>, FileError> read_table(const QString& path, int columns);

using ExportCell = std::variant<QString, int>;

struct ExportTable {
    QStringList headings;
    std::vector<std::vector<ExportCell>> rows;
};

/// A table that stands whole in its file.
struct WrittenTable {
    /// Empty, or why the disk did not confirm that the file will still be there after a loss of power.
    QString unconfirmed;
};

/// Writes the table in the format that the path's ending names: .xlsx, .csv or .txt. An older file of that name is
/// replaced only by a complete new one. A row that the format can't hold is named by the error's row, as the file
/// would count it.
Result<WrittenTable, FileError> write_table(const QString& path, const ExportTable& table);

}  // namespace pavex
