#include <algorithm>

#include "platform/files/formats.h"

namespace pavex::files {
namespace {

struct Dialect {
    QChar separator;
    bool disarms_formulas;
};

/// Quotes don't keep a spreadsheet from running such a field; an apostrophe before it does.
bool looks_like_formula(const QString& text) {
    const QStringView start = QStringView(text).trimmed();
    return start.size() > 1 && QStringView(u"=+-@").contains(start.front());
}

/// Spreadsheets may split at any of these, whichever separator the file uses.
bool needs_quotes(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return QStringView(u"\",;\t\r\n").contains(c); });
}

QString field_for(const ExportCell& cell, Dialect dialect) {
    if (const int* number = std::get_if<int>(&cell)) return QString::number(*number);
    QString text = std::get<QString>(cell);
    if (dialect.disarms_formulas && looks_like_formula(text)) text.prepend('\'');
    return needs_quotes(text) ? '"' + text.replace('"', "\"\"") + '"' : text;
}

QString line_for(const auto& cells, Dialect dialect) {
    QStringList fields;
    for (const auto& cell : cells) fields << field_for(cell, dialect);
    return fields.join(dialect.separator) + "\r\n";
}

QByteArray to_text(const ExportTable& table, Dialect dialect) {
    // Without the mark, Excel takes the file for the system's code page.
    QString text = QChar(QChar::ByteOrderMark) + line_for(table.headings, dialect);
    for (const auto& row : table.rows) text += line_for(row, dialect);
    return text.toUtf8();
}

}  // namespace

QByteArray to_csv(const ExportTable& table) {
    return to_text(table, {.separator = ',', .disarms_formulas = true});
}

QByteArray to_txt(const ExportTable& table) {
    return to_text(table, {.separator = '\t', .disarms_formulas = false});
}

}  // namespace pavex::files
