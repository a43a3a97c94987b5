/*
 * Moves a typed value from the open editor into the rows, and holds back a click while that value
 * doesn't fit its column. A click elsewhere in the window goes through accept_text(), which tells
 * the operator what is wrong; a focus that moves on in another way takes the value without a
 * message. Both end in take_typed_value().
 */
#include "platform/ui/data_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace pavex {

DataWindow::DataWindow(Form form, QWidget* parent) : QFrame(parent), rows_(std::move(form)) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

bool DataWindow::retrieve() {
    return succeeded(rows_.retrieve());
}

bool DataWindow::accept_text() {
    // Text still being composed in an input method isn't yet in the editor's text and would
    // otherwise be missed.
    if (isAncestorOf(focusWidget())) QGuiApplication::inputMethod()->commit();
    if (take_typed_value()) return true;

    // Never null here: without an editor, take_typed_value() has returned true.
    FieldEdit* editor = open_editor();
    const Column& column = editor->column();
    message_box({Message::Kind::Stop, hint_title,
                 column.type == ColumnType::Number ? "这里只能填写整数，请修改，或按Esc键取消输入。"
                                                   : QString("这里最多填写%1个字，请修改。").arg(column.length)});
    editor->setFocus();
    editor->selectAll();
    return false;
}

bool DataWindow::take_typed_value() {
    const FieldEdit* editor = open_editor();
    if (!editor) return true;
    // An unchanged text is not written back, so merely visiting a field emits no item_changed().
    if (editor->is_changed()) {
        const auto value = editor->column().parse(editor->text());
        // The editor stays open with its text, so the value can be corrected.
        if (!value) return false;
        take_value(editor->row(), editor->column().name, *value);
    }
    close_editor();
    return true;
}

void DataWindow::take_value(int row, const std::string& column, const Value& value) {
    rows_.set(row, column, value);
    emit item_changed();
}

FieldEdit* DataWindow::make_editor(QWidget* parent) {
    auto* editor = new FieldEdit(parent);
    editor->installEventFilter(this);
    // Keys and clicks have been seen before; this is for any other way in which the focus moves on.
    connect(editor, &FieldEdit::left, this, &DataWindow::take_typed_value);
    return editor;
}

void DataWindow::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The window's handle gets a click before its widgets do. Installing the same filter again at
    // a later show doesn't double it.
    if (QWindow* handle = window()->windowHandle()) handle->installEventFilter(this);
}

bool DataWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !watched->isWindowType()) return false;
    const FieldEdit* editor = open_editor();
    if (!editor || window()->childAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == editor) return false;
    // True swallows the click, so a button isn't pressed while the value is refused.
    return !accept_text();
}

}  // namespace pavex
