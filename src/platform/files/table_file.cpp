/*
 * Reads and writes whole table files, choosing the format by the path's ending. For reading, load
 * brings the file into memory and the chosen reader fills a RowCollector; for writing, content_for
 * builds all the bytes before save opens the target. The steps in between throw FileError, which
 * the two public functions catch and return as their result.
 */
#include "platform/files/table_file.h"

#include <QFile>
#include <QFileInfo>

#include "platform/files/containers.h"
#include "platform/files/formats.h"
#include "platform/files/refusals.h"
#include "platform/system/saved_file.h"

namespace pavex {
namespace {

using namespace files;

using Reader = void (*)(const QByteArray&, RowCollector&);

constexpr qint64 max_file_size = 64 << 20;

bool has_ending(const QString& path, QStringView ending) {
    return path.endsWith(ending, Qt::CaseInsensitive);
}

/// Workbooks get renamed, so their content decides between the two formats.
void read_workbook(const QByteArray& file, RowCollector& rows) {
    // Must come before the first cell is added, as the collector drops row 1 only from then on.
    rows.leave_out_heading();
    if (is_zip(file)) return read_xlsx(file, rows);
    if (is_ole(file)) return read_xls(file, rows);
    if (is_early_excel_worksheet(file)) refuse(Refusal::WorkbookTooOld);
    refuse(Refusal::NotAWorkbook);
}

Reader reader_for(const QString& path) {
    if (has_ending(path, u".xls") || has_ending(path, u".xlsx")) return read_workbook;
    if (has_ending(path, u".txt")) return read_txt;
    if (has_ending(path, u".dbf")) return read_dbf;
    return nullptr;
}

QByteArray content_for(const QString& path, const ExportTable& table) {
    if (has_ending(path, u".xlsx")) return to_xlsx(table);
    if (has_ending(path, u".csv")) return to_csv(table);
    if (has_ending(path, u".txt")) return to_txt(table);
    refuse(Refusal::UnknownEnding);
}

QByteArray load(const QString& path) {
    QFile file(path);
    // Opening a pipe or a device could wait for ever.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) refuse(Refusal::CannotOpen);
    // Tested before readAll, so that an oversized file is never loaded; exactly 64 MiB still
    // passes.
    if (file.size() > max_file_size) refuse(Refusal::TooLarge);
    QByteArray content = file.readAll();
    // readAll returns what it got even when reading broke off, so only the error state tells a
    // partial file from a whole one.
    if (file.error() != QFileDevice::NoError) refuse(Refusal::CannotOpen);
    return content;
}

/// Why the disk did not confirm that the file will outlast a loss of power; empty where it did.
QString save(const QString& path, const QByteArray& content) {
    SavedFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        refuse(Refusal::CannotWrite, 0, file.errorString());
    }
    // A failed commit is an error, whereas a commit that merely lacks the disk's confirmation
    // succeeds and hands on the reason.
    const auto committed = file.commit();
    if (!committed) refuse(Refusal::CannotWrite, 0, committed.error());
    return committed->unconfirmed;
}

}  // namespace

bool is_importable(const QString& path) {
    return reader_for(path) != nullptr;
}

Result<std::vector<FileRow>, FileError> read_table(const QString& path, int columns) try {
    const Reader read = reader_for(path);
    if (!read) refuse(Refusal::UnknownEnding);
    RowCollector rows(columns);
    read(load(path), rows);
    return rows.rows();
} catch (const FileError& error) {
    // Only FileError becomes a result; other exceptions, such as std::bad_alloc, pass through to
    // the caller.
    return error;
}

Result<WrittenTable, FileError> write_table(const QString& path, const ExportTable& table) try {
    return WrittenTable{save(path, content_for(path, table))};
} catch (const FileError& error) {
    return error;
}

}  // namespace pavex
