#include <QDir>
#include <QRegularExpression>
#include <algorithm>

#include "platform/files/containers.h"
#include "platform/files/formats.h"
#include "platform/files/refusals.h"
#include "platform/files/xml_part.h"

namespace pavex::files {
namespace {

constexpr int last_row = 1'048'576;
constexpr int column_count = 16'384;

/// A link from one part of the file to another.
struct Relationship {
    QString id;
    QString kind;  ///< the last word of its type, such as "worksheet"
    QString path;
};
using Relationships = std::vector<Relationship>;

/// The links from the part with that path; the empty path stands for the file as a whole.
Relationships relationships_of(const QByteArray& file, const QString& part) {
    const QString folder = part.left(part.lastIndexOf('/') + 1);
    XmlPart xml(file, folder + "_rels/" + part.mid(folder.size()) + ".rels");
    Relationships found;
    while (xml.enter_child(u"Relationship")) {
        const QString type = xml.attribute(u"Type");
        // Some programs that write "\" between the folders of entries write it in targets too.
        const QString target = xml.attribute(u"Target").replace('\\', '/');
        const QString path = target.startsWith('/') ? target.mid(1) : folder + target;
        found.push_back({xml.attribute(u"Id"), type.mid(type.lastIndexOf('/') + 1), QDir::cleanPath(path)});
        xml.leave();
    }
    return found;
}

const Relationship* find_by(QString Relationship::*field, const QString& value, const Relationships& links) {
    const auto found = std::find_if(links.begin(), links.end(), [&](const auto& link) { return link.*field == value; });
    return found == links.end() ? nullptr : &*found;
}

QString workbook_path(const QByteArray& file) {
    if (!zip_entry(file, "_rels/.rels")) refuse(Refusal::NotAWorkbook);
    const Relationships links = relationships_of(file, "");
    const Relationship* workbook = find_by(&Relationship::kind, "officeDocument", links);
    if (!workbook) refuse(Refusal::NotAWorkbook);
    return workbook->path;
}

/// One attribute of each child of that name.
QStringList attribute_of_children(XmlPart& xml, QStringView child, QStringView attribute) {
    QStringList values;
    while (xml.enter_child(child)) {
        values << xml.attribute(attribute);
        xml.leave();
    }
    return values;
}

/// The id of the sheet that was shown when the workbook was saved, or else of the first sheet.
QString active_sheet_id(XmlPart workbook) {
    if (!workbook.is(u"workbook")) refuse(Refusal::NotAWorkbook);
    QString active_tab;
    QStringList ids;
    while (workbook.enter_child()) {
        if (workbook.is(u"bookViews")) {
            active_tab = attribute_of_children(workbook, u"workbookView", u"activeTab").value(0);
        } else if (workbook.is(u"sheets")) {
            ids = attribute_of_children(workbook, u"sheet", u"id");
        } else {
            workbook.leave();
        }
    }
    // Programs that delete sheets may keep the index of one that is gone. Office programs open such a workbook, so
    // it is read from its first sheet, as one that saved no view, or an index that is negative or no number.
    const qsizetype active = active_tab.toUInt();
    return ids.value(active < ids.size() ? active : 0);
}

/// Characters that XML cannot hold are written like _x000D_.
QString unescaped(const QString& text) {
    if (!text.contains(u"_x")) return text;
    static const QRegularExpression escape("_x([0-9A-Fa-f]{4})_");
    QString plain;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : escape.globalMatch(text)) {
        plain += text.mid(done, match.capturedStart() - done) + QChar(match.capturedView(1).toUShort(nullptr, 16));
        done = match.capturedEnd();
    }
    return plain + text.mid(done);
}

/// The text of a shared or inline string: plain, or in formatted runs. Phonetic runs are no part of it.
QString take_string(XmlPart& xml) {
    QString text;
    while (xml.enter_child()) {
        if (xml.is(u"t")) {
            text += unescaped(xml.take_text());
        } else if (xml.is(u"r")) {
            text += take_string(xml);
        } else {
            xml.leave();
        }
    }
    return text;
}

QStringList shared_strings(const QByteArray& file, const Relationships& links) {
    const Relationship* table = find_by(&Relationship::kind, "sharedStrings", links);
    if (!table) return {};
    XmlPart xml(file, table->path);
    QStringList strings;
    while (xml.enter_child(u"si")) strings << take_string(xml);
    return strings;
}

/// The column, from 0, of a reference such as "C12".
int column_of(const QString& reference) {
    int number = 0;
    for (const QChar c : reference) {
        if (c < 'A' || c > 'Z' || number > column_count) break;
        number = number * 26 + (c.unicode() - 'A' + 1);
    }
    return number - 1;
}

struct Cell {
    QString type;
    QString value;
    bool has_value = false;  ///< even if it is empty, as the result of a formula that gives the empty text
    bool has_formula = false;
};

Cell take_cell(XmlPart& xml) {
    Cell cell;
    cell.type = xml.attribute(u"t");
    while (xml.enter_child()) {
        if (xml.is(u"v")) {
            cell.value += unescaped(xml.take_text());
            cell.has_value = true;
        } else if (xml.is(u"is")) {
            cell.value = take_string(xml);
            cell.has_value = true;
        } else {
            cell.has_formula |= xml.is(u"f");
            xml.leave();
        }
    }
    return cell;
}

void add_cell(const Cell& cell, int row, int column, const QStringList& strings, RowCollector& rows) {
    bool valid = true;
    if (cell.has_formula && !cell.has_value) refuse(Refusal::FormulaWithoutResult, row);
    if (cell.type == u"str" || cell.type == u"inlineStr" || cell.type == u"d") {
        rows.add_text(row, column, cell.value);
    } else if (cell.value.isEmpty()) {
        if (cell.has_formula) refuse(Refusal::FormulaWithoutResult, row);
    } else if (cell.type == u"s") {
        const qsizetype index = cell.value.toUInt(&valid);
        valid &= index < strings.size();
        rows.add_text(row, column, strings.value(index));
    } else if (cell.type == u"b") {
        rows.add_boolean(row, column, cell.value == u"1" || cell.value == u"true");
    } else if (cell.type == u"e") {
        rows.add_error_value(row, column);
    } else {
        rows.add_number(row, column, cell.value.toDouble(&valid));
    }
    if (!valid) refuse(Refusal::Damaged, row);
}

// A row or cell that doesn't say where it is follows the one before it.

void read_row(XmlPart& sheet, int row, const QStringList& strings, RowCollector& rows) {
    for (int column = 0; sheet.enter_child(u"c"); ++column) {
        if (const QString reference = sheet.attribute(u"r"); !reference.isEmpty()) column = column_of(reference);
        if (column < 0 || column >= column_count) refuse(Refusal::Damaged, row);
        const Cell cell = take_cell(sheet);
        if (rows.wants(row, column)) add_cell(cell, row, column, strings, rows);
    }
}

void read_sheet(XmlPart sheet, const QStringList& strings, RowCollector& rows) {
    if (!sheet.enter_child(u"sheetData")) refuse(Refusal::NotAWorksheet);
    for (int row = 1; sheet.enter_child(u"row"); ++row) {
        if (const QString number = sheet.attribute(u"r"); !number.isEmpty()) row = number.toInt();
        if (row < 1 || row > last_row) refuse(Refusal::Damaged);
        read_row(sheet, row, strings, rows);
    }
}

}  // namespace

void read_xlsx(const QByteArray& file, RowCollector& rows) {
    const QString workbook = workbook_path(file);
    const QString sheet_id = active_sheet_id(XmlPart(file, workbook));
    const Relationships links = relationships_of(file, workbook);
    const Relationship* sheet = find_by(&Relationship::id, sheet_id, links);
    if (!sheet) refuse(Refusal::Damaged);
    read_sheet(XmlPart(file, sheet->path), shared_strings(file, links), rows);
}

}  // namespace pavex::files
