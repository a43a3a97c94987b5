/*
 * Draws the cells through its own delegate and lays one shared editor over the current cell, in
 * place of Qt's editing. A key or a composed word opens the editor and is passed into it, and
 * hidden means closed. The view stores nothing: ticking and emptying go out as value_entered, and
 * typed text stays in the editor for the owner to take. set_editor() must come before any use, as
 * open_editor() reads the pointer unchecked.
 */
#include "platform/ui/grid_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include "platform/report/appearance.h"
#include "platform/report/bands.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

/// Pixels between a cell's text and the grid lines.
constexpr int cell_padding = 3;

class CellPainter : public QStyledItemDelegate {
public:
    CellPainter(const GridModel& model, QTableView* view) : QStyledItemDelegate(view), model_(model), view_(*view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& cell) const override {
        const FormObject& field = model_.field(cell.column());
        // Without a current cell, row() is -1 and current_row becomes 0, which matches no line.
        const Place place{.row = cell.row() + 1, .current_row = view_.currentIndex().row() + 1};
        painter->fillRect(option.rect, to_colour(model_.rows().evaluate(field.style.background, place)));
        if (model_.editor_at(cell) == Editor::CheckBox) {
            paint_check_box(*painter, option.rect, model_.shown_value(cell) == ticked);
        } else {
            paint_object(*painter, model_.rows(), field, option.rect.adjusted(cell_padding, 0, -cell_padding, 0),
                         place);
        }
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            painter->setPen(QPen(QColor(255, 200, 0), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            // The pen is 2 wide and centred on the outline. In a cell 100 pixels wide the outline
            // runs from 1 to 99, so the frame covers 0 to 100 and stays inside the cell.
            painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        }
    }

private:
    void paint_check_box(QPainter& painter, const QRect& cell, bool is_ticked) const {
        QStyleOptionButton box;
        box.palette = view_.palette();
        box.state = QStyle::State_Enabled | (is_ticked ? QStyle::State_On : QStyle::State_Off);
        const int side = view_.style()->pixelMetric(QStyle::PM_IndicatorWidth);
        box.rect = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, {side, side}, cell);
        view_.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter);
    }

    const GridModel& model_;
    const QTableView& view_;
};

// Enter, Tab and most Ctrl combinations carry control characters below the blank. Delete carries
// 127, which is above it, and has to be excluded by its key.
bool types_a_character(const QKeyEvent& event) {
    return !event.text().isEmpty() && event.text().front() >= u' ' && event.key() != Qt::Key_Delete;
}

}  // namespace

GridView::GridView(GridModel& model, QWidget* parent) : QTableView(parent), model_(model) {
    setModel(&model);
    setItemDelegate(new CellPainter(model, this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    // With this off, the base focusNextPrevChild() goes to the next control, which the override
    // relies on after the last cell.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);

    const BandHeights& bands = model.rows().form().bands;
    verticalHeader()->hide();
    // Otherwise the style's minimum could make the lines higher than the detail band.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(qRound(pixels_down(bands.detail)));
    horizontalHeader()->setFont(layout_font(Face::Tahoma, 12, true));
    horizontalHeader()->setHighlightSections(false);
    // A click on a heading sorts; it does not pick the column.
    horizontalHeader()->disconnect(SIGNAL(sectionPressed(int)), this);
    horizontalHeader()->disconnect(SIGNAL(sectionEntered(int)), this);
}

void GridView::set_editor(FieldEdit* editor) {
    editor_ = editor;
    editor_->hide();
}

// Scrolling comes first because visualRect() depends on it. The focus is not moved here:
// inputMethodEvent() needs the editor visible while the view still has the focus.
void GridView::show_editor() {
    const QModelIndex cell = currentIndex();
    scrollTo(cell);
    editor_->load(model_.rows(), model_.field(cell.column()), cell.row() + 1);
    editor_->setGeometry(visualRect(cell));
    // The first character typed then replaces the old text.
    editor_->selectAll();
    editor_->show();
}

void GridView::begin_typing() {
    // An editor already open keeps its text; loading it again would lose what was typed.
    if (!open_editor()) show_editor();
    editor_->setFocus();
}

// Hides the editor without taking its text; whoever wants the text must fetch it before.
void GridView::close_editor() {
    if (!open_editor()) return;
    // The editor's leaving is our own doing here and must not be taken for the operator's.
    const QSignalBlocker blocker(editor_);
    // Done before hiding, since Qt passes the focus of a hidden widget to some other control.
    if (editor_->hasFocus()) setFocus();
    editor_->hide();
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const Editor editor = model_.editor_at(currentIndex());
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const bool upwards = event->modifiers().testFlag(Qt::ShiftModifier);
        setCurrentIndex(moveCursor(upwards ? MoveUp : MoveDown, Qt::NoModifier));
    } else if (event->key() == Qt::Key_Escape && open_editor()) {
        close_editor();
    } else if (editor == Editor::CheckBox && event->key() == Qt::Key_Space) {
        toggle(currentIndex());
    } else if (editor == Editor::Text) {
        key_in_text_cell(event);
    } else {
        QTableView::keyPressEvent(event);
    }
}

void GridView::key_in_text_cell(QKeyEvent* event) {
    if (event->key() == Qt::Key_F2) {
        begin_typing();
        // Drops the selection made by show_editor(), so that F2 continues the old text instead of
        // replacing it.
        editor_->end(false);
    } else if (event->key() == Qt::Key_Delete) {
        if (!model_.shown_value(currentIndex()).is_null()) emit value_entered(currentIndex(), {});
    } else if (types_a_character(*event) || event->key() == Qt::Key_Backspace || event->matches(QKeySequence::Paste)) {
        begin_typing();
        // Calling event() directly goes past event filters on the editor. The key that opened it
        // becomes its first input: over a selected "120", the key 7 leaves "7" and Backspace
        // leaves nothing.
        static_cast<QObject*>(editor_)->event(event);
    } else {
        QTableView::keyPressEvent(event);
    }
}

void GridView::inputMethodEvent(QInputMethodEvent* event) {
    const bool is_composing = !event->preeditString().isEmpty();
    if (!open_editor()) {
        // An event with neither composed nor finished text is no typing and must not open the
        // editor.
        if (model_.editor_at(currentIndex()) != Editor::Text || (!is_composing && event->commitString().isEmpty()))
            return;
        show_editor();
    }
    static_cast<QObject*>(editor_)->event(event);
    // An input method drops a half-composed word when the focus moves, so the editor gets it only once the word is out.
    if (!is_composing) editor_->setFocus();
}

QVariant GridView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Switches the input method off in tick boxes and closed cells; currentChanged() has it ask
    // again for the new cell.
    if (query == Qt::ImEnabled) return model_.editor_at(currentIndex()) == Editor::Text;
    return QTableView::inputMethodQuery(query);
}

void GridView::mousePressEvent(QMouseEvent* event) {
    // The base class makes the cell current first, so the toggle applies to the cell just chosen.
    QTableView::mousePressEvent(event);
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && model_.editor_at(cell) == Editor::CheckBox) toggle(cell);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a quick pair as a double click. Treated as a press, it makes
    // two fast clicks on a tick box toggle twice.
    mousePressEvent(event);
    if (model_.editor_at(indexAt(event->position().toPoint())) == Editor::Text) begin_typing();
}

void GridView::toggle(const QModelIndex& cell) {
    // Whatever is not ticked, an empty value included, becomes ticked.
    emit value_entered(cell, model_.shown_value(cell) == ticked ? unticked : ticked);
}

bool GridView::focusNextPrevChild(bool next) {
    // Tab goes through the cells that can be changed, line by line, and from the last one to the next control.
    const int columns = model_.columnCount();
    const int step = next ? 1 : -1;
    // Cells are numbered line by line: with 4 columns, row 2, column 3 is 11, and 12 is row 3,
    // column 0. Without a current cell the number is negative, the loop does not run and the focus
    // leaves the grid.
    const int start = currentIndex().row() * columns + currentIndex().column();
    for (int at = start + step; at >= 0 && at < model_.rowCount() * columns; at += step) {
        const QModelIndex cell = model_.index(at / columns, at % columns);
        if (!isColumnHidden(cell.column()) && model_.editor_at(cell) != Editor::None) {
            setCurrentIndex(cell);
            return true;
        }
    }
    return QTableView::focusNextPrevChild(next);
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The whole row changes colour, not only the cell.
    viewport()->update();
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

}  // namespace pavex
