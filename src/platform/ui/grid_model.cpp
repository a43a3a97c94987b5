/*
 * Presents the store to Qt's views without copying it: a cell is evaluated when a view asks for
 * it. Model rows count from 0 and store rows from 1, hence the + 1 at the calls into the store.
 */
#include "platform/ui/grid_model.h"

#include <algorithm>

#include "platform/report/appearance.h"

namespace pavex {

// fields_ points into the form's object list, which must stay in place as long as the model lives.
GridModel::GridModel(const DataStore& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {
    for (const FormObject& object : rows.form().objects) {
        if (object.band == Band::Detail) fields_.push_back(&object);
    }
}

// An unknown name gives the column count, which is not a valid column.
int GridModel::column_of(std::string_view name) const {
    return static_cast<int>(std::ranges::find(fields_, name, &FormObject::name) - fields_.begin());
}

Value GridModel::shown_value(const QModelIndex& cell) const {
    return rows_.shown_value(field(cell.column()), {.row = cell.row() + 1});
}

Editor GridModel::editor_at(const QModelIndex& cell) const {
    if (!cell.isValid()) return Editor::None;
    const FormObject& object = field(cell.column());
    // Visibility is evaluated for the row, so a column can be editable in one line and closed in
    // the next.
    return holds(rows_.evaluate(object.visible, {.row = cell.row() + 1})) ? object.editor : Editor::None;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.row_count();
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant GridModel::data(const QModelIndex& cell, int role) const {
    if (!hasIndex(cell.row(), cell.column())) return {};
    const bool is_check_box = editor_at(cell) == Editor::CheckBox;
    // A tick box answers with a check state and has no text.
    if (role == Qt::CheckStateRole && is_check_box) return shown_value(cell) == ticked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole && !is_check_box) return shown_value(cell).text();
    return {};
}

QVariant GridModel::headerData(int column, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    const FormObject& heading = rows_.form().heading(field(column).name);
    if (role == Qt::DisplayRole) return heading.text;
    if (role == Qt::ToolTipRole) return heading.tooltip;
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& cell) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    flags.setFlag(Qt::ItemIsEditable, editor_at(cell) == Editor::Text);
    flags.setFlag(Qt::ItemIsUserCheckable, editor_at(cell) == Editor::CheckBox);
    return flags;
}

// The store has changed already, so nothing stands between the two calls. A reset clears the
// views' current cell, which GridWindow::show_rows() sets again.
void GridModel::reload() {
    beginResetModel();
    endResetModel();
}

}  // namespace pavex
