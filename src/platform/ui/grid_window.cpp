/*
 * Joins model, view and summary band into one control and keeps them in step with the store.
 * Changed values only repaint, whereas added, deleted or rearranged rows go through show_rows(),
 * which rebuilds the view and sets the current cell again. Keys that leave a cell are caught at
 * the editor, its text is accepted, and the same key is then sent to the view to do the moving.
 * place_parts() sets the geometry after resizing, sideways scrolling and changed column widths.
 */
#include "platform/ui/grid_window.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

#include "platform/report/bands.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

/// What a grid column is wider than its field, in layout units.
constexpr int column_gap = 14;

/// The summary band, each of whose objects stands under the grid column in which the form has placed it.
class SummaryLines : public QWidget {
public:
    SummaryLines(const GridModel& model, const QHeaderView& headings, QWidget* parent)
        : QWidget(parent), model_(model), headings_(headings) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(0, 0, headings_.length() - headings_.offset(), 1, palette().dark());
        for (const FormObject& object : model_.rows().form().objects) {
            if (object.band != Band::Summary) continue;
            const int column = column_above(object.box);
            if (headings_.isSectionHidden(column)) continue;
            QRectF box = exact_pixels(object.box);
            box.moveLeft(headings_.sectionViewportPosition(column) + 2);
            // Leaves a margin on both sides: a column at 100 with a width of 80 gives a box from
            // 102 to 177.
            box.setWidth(headings_.sectionSize(column) - 5);
            paint_object(painter, model_.rows(), object, box, {});
        }
    }

private:
    // Takes the last column that starts at or before the middle of the object, or else the first.
    // With fields at 0, 100 and 250, a box at 90 with a width of 60 has its middle at 120 and
    // belongs to column 1. This relies on the fields being listed from left to right.
    int column_above(const Box& box) const {
        int column = model_.columnCount() - 1;
        while (column > 0 && model_.field(column).box.x > box.x + box.width / 2) --column;
        return column;
    }

    const GridModel& model_;
    const QHeaderView& headings_;
};

bool leaves_the_cell(const QKeyEvent& key, const QLineEdit& editor) {
    // With a selection or Shift, the arrows work on the text; without them they leave the cell
    // only from its edge.
    const bool is_plain = !editor.hasSelectedText() && !key.modifiers().testFlag(Qt::ShiftModifier);
    switch (key.key()) {
        case Qt::Key_Left: return is_plain && editor.cursorPosition() == 0;
        case Qt::Key_Right: return is_plain && editor.cursorPosition() == editor.text().size();
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: return true;
        default: return false;
    }
}

}  // namespace

// The parts are built in the order of their declaration, as the view needs the model and the
// summary needs the view's header.
GridWindow::GridWindow(Form form, QWidget* parent)
    : DataWindow(std::move(form), parent),
      model_(new GridModel(rows(), this)),
      view_(new GridView(*model_, this)),
      summary_(new SummaryLines(*model_, *view_->horizontalHeader(), this)) {
    setFocusProxy(view_);
    view_->set_editor(make_editor(view_->viewport()));
    for (int column = 0; column < model_->columnCount(); ++column) {
        set_column_width(model_->field(column).name, model_->field(column).box.width);
    }

    QHeaderView* headings = view_->horizontalHeader();
    const auto report_click = [this](int column) { emit heading_clicked(model_->field(column).name); };
    connect(headings, &QHeaderView::sectionClicked, this, report_click);
    connect(headings, &QHeaderView::sectionResized, this, &GridWindow::place_parts);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &GridWindow::place_parts);
    connect(view_, &GridView::value_entered, this, [this](const QModelIndex& cell, const Value& value) {
        take_value(cell.row() + 1, model_->field(cell.column()).name, value);
    });

    // A new order starts again at the top, while after adding or deleting the operator stays at
    // the same row number and scroll position.
    connect(&rows(), &DataStore::rows_rearranged, this, [this] { show_rows(1, 0); });
    connect(&rows(), &DataStore::rows_added_or_deleted, this,
            [this] { show_rows(current_row(), view_->verticalScrollBar()->value()); });
    // Qt gathers these requests, so that any number of changes is painted once.
    for (QWidget* part : {view_->viewport(), summary_}) {
        connect(&rows(), &DataStore::values_changed, part, qOverload<>(&QWidget::update));
    }
}

GridWindow::~GridWindow() {
    // The view reads the rows to the last, and they go before the child widgets would.
    view_->close_editor();
    // Goes before the view, whose header it refers to.
    delete summary_;
    delete view_;
}

void GridWindow::show_rows(int row_to_make_current, int scroll_position) {
    // Read before the reload, which clears the current cell; without one the column is -1 and
    // becomes 0.
    const int column = std::max(0, view_->currentIndex().column());
    close_editor();
    model_->reload();
    // Gives the scroll bar its new range at once; under the old one the position could be cut
    // short.
    view_->doItemsLayout();
    view_->verticalScrollBar()->setValue(scroll_position);
    if (rows().row_count() > 0) {
        // Making a cell current would otherwise scroll to it and undo the position just set.
        view_->setAutoScroll(false);
        // If row 8 was current and 7 rows remain, row 7 becomes current, which is model row 6. A
        // current row of 0 becomes 1.
        view_->setCurrentIndex(model_->index(std::clamp(row_to_make_current, 1, rows().row_count()) - 1,
                                             view_->isColumnHidden(column) ? 0 : column));
        view_->setAutoScroll(true);
    }
    place_parts();
}

void GridWindow::scroll_to_row(int row) {
    view_->setCurrentIndex(model_->index(row - 1, 0));
    // setCurrentIndex() does not scroll if the cell is current already.
    view_->scrollTo(view_->currentIndex());
}

void GridWindow::set_column_width(std::string_view column, int width) {
    const int section = model_->column_of(column);
    view_->setColumnHidden(section, width == 0);
    // A hidden column keeps its old width, as a section size of 0 is not set. A field 100 wide
    // gets a column of 114 layout units.
    if (width > 0) view_->setColumnWidth(section, qRound(pixels_across(width + column_gap)));
    // The current cell must not stay in a column that can no longer be seen.
    if (width == 0 && view_->currentIndex().column() == section) scroll_to_row(current_row());
    summary_->update();
}

ExportTable GridWindow::shown_table() const {
    ExportTable table;
    // The rows exist before the first column is filled, so cells are appended in the order of the
    // headings.
    table.rows.resize(model_->rowCount());
    for (int column = 0; column < model_->columnCount(); ++column) {
        if (view_->isColumnHidden(column)) continue;
        table.headings << rows().form().heading(model_->field(column).name).text;
        for (int row = 0; row < model_->rowCount(); ++row) {
            const Value value = model_->shown_value(model_->index(row, column));
            // A value with a number is exported as a number, the others as their text.
            const auto number = value.number();
            table.rows[row].push_back(number ? ExportCell(*number) : ExportCell(value.text()));
        }
    }
    return table;
}

void GridWindow::resizeEvent(QResizeEvent* event) {
    DataWindow::resizeEvent(event);
    place_parts();
}

void GridWindow::place_parts() {
    const QRect inside = contentsRect();
    const int summary_height = qRound(pixels_down(rows().form().bands.summary));
    view_->setGeometry(inside.adjusted(0, 0, 0, -summary_height));

    const int list_height = view_->horizontalHeader()->sizeHint().height() + view_->verticalHeader()->length();
    const bool scrolls_sideways = view_->horizontalHeader()->length() > view_->viewport()->width();
    // With a heading of 20 and 5 lines of 18 the summary starts at 110 in a view 300 high; with 40
    // lines it starts at 300, below the view. If the columns scroll sideways it also goes below,
    // or it would cover the scroll bar. On a short list it lies over the empty part of the view,
    // being created later.
    const int top = scrolls_sideways ? view_->height() : std::min(list_height, view_->height());
    summary_->setGeometry(inside.left(), inside.top() + top, inside.width(), summary_height);
    summary_->update();
}

bool GridWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == open_editor()) {
        return leave_editor_by(static_cast<QKeyEvent*>(event));
    }
    return DataWindow::eventFilter(watched, event);
}

bool GridWindow::leave_editor_by(QKeyEvent* key) {
    if (key->key() == Qt::Key_Escape) {
        close_editor();
        return true;
    }
    if (!leaves_the_cell(*key, *open_editor())) return false;
    // If the text is refused, the key is dropped and the view does not move.
    if (accept_text()) QCoreApplication::sendEvent(view_, key);
    // The view may have left the key unaccepted. Qt would then offer it to the editor's parents,
    // the view among them, and it could act twice.
    key->accept();
    return true;
}

}  // namespace pavex
