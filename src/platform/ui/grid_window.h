#pragma once

#include "platform/files/table_file.h"
#include "platform/ui/data_window.h"
#include "platform/ui/grid_view.h"

namespace pavex {

/// The grid: headings, one line for each row, and the summary lines. These follow the last row, and stay in view at
/// the bottom of a list that is longer than the control.
class GridWindow : public DataWindow {
    Q_OBJECT

public:
    GridWindow(Form form, QWidget* parent);
    ~GridWindow() override;

    /// 0 if there is none.
    int current_row() const { return view_->currentIndex().row() + 1; }
    /// Brings a row into view and makes its first cell the current one.
    void scroll_to_row(int row);

    /// In layout units. A width of 0 takes the column away, with its heading and its summary fields.
    void set_column_width(std::string_view column, int width);

    /// The grid as it stands: the shown columns under their headings, the listed rows, each cell as shown.
    ExportTable shown_table() const;

signals:
    void heading_clicked(const std::string& column);

protected:
    FieldEdit* open_editor() const override { return view_->open_editor(); }
    void close_editor() override { view_->close_editor(); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_rows(int row_to_make_current, int scroll_position);
    void place_parts();
    bool leave_editor_by(QKeyEvent* key);

    GridModel* model_;
    GridView* view_;
    QWidget* summary_;
};

}  // namespace pavex
