/*
 * Builds the labels, boxes and fields of a form once, at fixed places, and binds the fields to row
 * 1 of the store. Typed text stays in its editor until accept_text() takes it or close_editor()
 * drops it. Signals from the store reload the editors, while key presses pass through the event
 * filter, which decides whether the focus may move.
 */
#include "platform/ui/form_window.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <algorithm>

#include "platform/ui/controls.h"

namespace pavex {

FormWindow::FormWindow(Form form, QWidget* parent) : DataWindow(std::move(form), parent) {
    auto* sheet = new QWidget(this);
    sheet->setGeometry(QRect(contentsRect().topLeft(), pixel_size(rows().form().width(), rows().form().bands.detail)));
    for (const FormObject& object : rows().form().objects)
        make_widget(object, sheet)->setFont(layout_font(object.style));
    // Given the focus, the form hands it to its first field.
    if (!editors_.isEmpty()) setFocusProxy(editors_.front());

    connect(&rows(), &DataStore::rows_rearranged, this, &FormWindow::close_editor);
    connect(&rows(), &DataStore::rows_added_or_deleted, this, &FormWindow::close_editor);
    // A changed value elsewhere must not wipe out what the operator is typing, so an editor with
    // altered text is left alone.
    connect(&rows(), &DataStore::values_changed, this, [this] {
        for (FieldEdit* editor : editors_) {
            if (!editor->is_changed()) load(editor);
        }
    });
}

// The editors are child widgets, deleted only by the base destructor, when editors_ is gone. A
// signal sent that late must not reach this object.
FormWindow::~FormWindow() {
    for (FieldEdit* editor : editors_) editor->disconnect(this);
}

QWidget* FormWindow::make_widget(const FormObject& object, QWidget* sheet) {
    QWidget* widget = nullptr;
    if (object.kind == FormObject::Kind::GroupBox) {
        widget = new QGroupBox(object.text, sheet);
    } else if (object.kind == FormObject::Kind::Text) {
        widget = new StaticText(object.text, object.style.align, sheet);
    } else {
        widget = make_field(object, sheet);
    }
    // load() finds the field of an editor by this name.
    widget->setObjectName(QString::fromStdString(object.name));
    widget->setGeometry(whole_pixels(object.box));
    return widget;
}

QWidget* FormWindow::make_field(const FormObject& field, QWidget* sheet) {
    FieldEdit* editor = editors_.emplace_back(make_editor(sheet));
    // Evaluated once, without a row, so the colours do not follow later changes of the data.
    set_colour(editor, QPalette::Text, to_colour(rows().evaluate(field.style.colour, {})));
    set_colour(editor, QPalette::Base, to_colour(rows().evaluate(field.style.background, {})));
    editor->setAccessibleName(rows().form().heading(field.name).text);
    if (field.trailing_blank) editor->setTextMargins(0, 0, editor->fontMetrics().horizontalAdvance(' '), 0);

    const QRect box = whole_pixels(field.box);
    auto* underline = new QFrame(sheet);
    underline->setFrameStyle(QFrame::HLine | QFrame::Plain);
    // QRect::bottom() is the last row inside the box: with top 10 and height 20 it is 29, and the
    // line lies at 30.
    underline->setGeometry(box.left(), box.bottom() + 1, box.width(), 1);
    return editor;
}

// All editors are on show here, so the open one is the first whose text differs from what was
// loaded.
FieldEdit* FormWindow::open_editor() const {
    const auto changed = std::ranges::find_if(editors_, &FieldEdit::is_changed);
    return changed != editors_.end() ? *changed : nullptr;
}

void FormWindow::close_editor() {
    for (FieldEdit* editor : editors_) load(editor);
}

void FormWindow::load(FieldEdit* editor) {
    editor->load(rows(), rows().form().object(editor->objectName().toStdString()), 1);
    editor->setEnabled(rows().row_count() > 0);
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* editor = qobject_cast<FieldEdit*>(watched);
    if (editor && event->type() == QEvent::KeyPress) return handle_key(editor, static_cast<QKeyEvent*>(event)->key());
    return DataWindow::eventFilter(watched, event);
}

bool FormWindow::handle_key(FieldEdit* editor, int key) {
    switch (key) {
        case Qt::Key_Tab:
        // True swallows the key and keeps the focus here; false lets Qt move it on.
        case Qt::Key_Backtab: return !accept_text();
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down: move_on(editor, 1); return true;
        case Qt::Key_Up: move_on(editor, -1); return true;
        case Qt::Key_Escape:
            // With nothing to undo, Escape is passed on.
            if (!editor->is_changed()) return false;
            close_editor();
            return true;
        default: return false;
    }
}

void FormWindow::move_on(FieldEdit* from, int step) {
    if (!accept_text()) return;
    // QList::value() gives null outside the list, so Up in the first field and Down in the last
    // leave the focus where it is.
    if (FieldEdit* next = editors_.value(editors_.indexOf(from) + step)) next->setFocus(Qt::TabFocusReason);
}

}  // namespace pavex
