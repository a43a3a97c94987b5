/*
 * Builds the small controls that windows are put together from and the rules for what may be typed
 * into them. Both the number field and limit_input() restrict typing through one validator
 * pattern, so a later limit replaces the earlier one. Range is not checked while typing; only the
 * arrows force a value into it.
 */
#include "platform/ui/controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <algorithm>

namespace pavex {
namespace {

void restrict_to(QLineEdit* edit, const QString& pattern) {
    // setValidator() doesn't delete the validator it replaces, so without this each new limit
    // would leave one more child on the edit.
    delete edit->findChild<QRegularExpressionValidator*>();
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

}  // namespace

StaticText::StaticText(const QString& text, Align align, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(to_alignment(align));
    setText(text);
}

void StaticText::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    draw_fitted_text(painter, rect(), alignment(), text());
}

EditMask::EditMask(int value, int largest, QWidget* parent) : QAbstractSpinBox(parent), largest_(largest) {
    // Only the count of digits is limited: with a largest value of 250, 999 can still be typed.
    restrict_to(lineEdit(), QString("[0-9]{0,%1}").arg(QString::number(largest).size()));
    set_value(value);
    connect(lineEdit(), &QLineEdit::textChanged, this, &EditMask::changed);
}

void EditMask::set_value(int value) {
    lineEdit()->setText(QString::number(value));
}

void EditMask::stepBy(int steps) {
    // An empty field counts as 0, so one step up gives 1; with a largest value of 120, a typed 150
    // steps down to 120.
    set_value(std::clamp(value() + steps, 1, largest_));
}

void EditMask::keyPressEvent(QKeyEvent* event) {
    // The page keys are left to the window, which may have something to scroll.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) return event->ignore();
    QAbstractSpinBox::keyPressEvent(event);
}

void set_colour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void limit_input(QLineEdit* edit, int characters) {
    // Unlike QLineEdit's own limit, a pattern counts a rare character as one and never cuts it in half.
    restrict_to(edit, QString(".{0,%1}").arg(characters));
}

bool leaves_for_another_control(const QFocusEvent& event) {
    return event.reason() != Qt::ActiveWindowFocusReason && event.reason() != Qt::PopupFocusReason;
}

}  // namespace pavex
