#pragma once

#include <QTableView>

#include "platform/ui/field_edit.h"
#include "platform/ui/grid_model.h"

namespace pavex {

/// The table of a grid: draws the cells, moves from cell to cell and opens the editor over one, as a spreadsheet does.
class GridView : public QTableView {
    Q_OBJECT

public:
    GridView(GridModel& model, QWidget* parent);

    /// The editor that is laid over the cell being typed in; a child of the viewport.
    void set_editor(FieldEdit* editor);
    FieldEdit* open_editor() const { return editor_->isHidden() ? nullptr : editor_; }
    void close_editor();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void keyboardSearch(const QString& /*search*/) override {}

signals:
    /// The operator has ticked, unticked or emptied a cell.
    void value_entered(const QModelIndex& cell, const pavex::Value& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void show_editor();
    void begin_typing();
    void key_in_text_cell(QKeyEvent* event);
    void toggle(const QModelIndex& cell);

    GridModel& model_;
    FieldEdit* editor_ = nullptr;
};

}  // namespace pavex
