#pragma once

#include <QByteArray>

#include "platform/files/row_collector.h"
#include "platform/files/table_file.h"

// Each format works on a whole file in memory, and calls refuse() for what it cannot do.
namespace pavex::files {

void read_xlsx(const QByteArray& file, RowCollector& rows);
void read_xls(const QByteArray& file, RowCollector& rows);
/// Whether the file is a worksheet of Excel 2, 3 or 4, which stands on its own, without the container of later ones.
bool is_early_excel_worksheet(const QByteArray& file);
void read_txt(const QByteArray& file, RowCollector& rows);
void read_dbf(const QByteArray& file, RowCollector& rows);

QByteArray to_xlsx(const ExportTable& table);
QByteArray to_csv(const ExportTable& table);
QByteArray to_txt(const ExportTable& table);

}  // namespace pavex::files
