#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The two containers of workbooks: a zip archive (.xlsx) and an OLE compound file (.xls).
namespace pavex::files {

bool is_zip(const QByteArray& file);
bool is_ole(const QByteArray& file);

/// The content of the entry with that path, such as "xl/workbook.xml", or nothing if there is no such entry.
std::optional<QByteArray> zip_entry(const QByteArray& file, const QString& path);

/// The content of the top-level stream of that name, or nothing if there is no such stream.
std::optional<QByteArray> ole_stream(const QByteArray& file, const QString& name);

}  // namespace pavex::files
