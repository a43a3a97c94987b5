#include "platform/ui/field_edit.h"

#include <QFocusEvent>

#include "platform/ui/controls.h"

namespace pavex {

FieldEdit::FieldEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
}

void FieldEdit::load(const DataStore& rows, const FormObject& field, int row) {
    row_ = row;
    if (column_.name != field.name) {
        column_ = rows.column(field.name);
        setAlignment(to_alignment(field.style.align) | Qt::AlignVCenter);
        const int limit = field.input_limit > 0 ? field.input_limit : column_.length;
        limit_input(this, limit > 0 ? limit : maxLength());
    }
    loaded_ = row <= rows.row_count() ? rows.get(row, field.name).text() : QString();
    if (is_changed()) setText(loaded_);
    show_start();
}

void FieldEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!leaves_for_another_control(*event)) return;
    show_start();
    emit left();
}

void FieldEdit::show_start() {
    // A value that is wider than the field would otherwise stay scrolled to where the caret was last, and a number
    // would read as its last digits.
    setCursorPosition(0);
}

}  // namespace pavex
