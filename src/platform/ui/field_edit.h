#pragma once

#include <QLineEdit>

#include "platform/data/data_store.h"

namespace pavex {

/// The box in which the operator types the value of one cell.
class FieldEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit FieldEdit(QWidget* parent);

    /// Shows what the field holds in a row, and takes on the field's alignment and input limit.
    void load(const DataStore& rows, const FormObject& field, int row);

    int row() const { return row_; }
    const Column& column() const { return column_; }
    bool is_changed() const { return text() != loaded_; }

signals:
    /// The focus has gone to another control of the same window.
    void left();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void show_start();

    int row_ = 0;
    Column column_;
    QString loaded_;
};

}  // namespace pavex
