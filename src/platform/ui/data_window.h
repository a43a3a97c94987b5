#pragma once

#include <QFrame>

#include "platform/data/data_store.h"
#include "platform/ui/field_edit.h"

namespace pavex {

/// A control in which the operator sees and edits the rows of a form.
///
/// A value still being typed is taken before any click elsewhere in the window is delivered, so the click finds the
/// save button enabled.
class DataWindow : public QFrame {
    Q_OBJECT

public:
    DataStore& rows() { return rows_; }
    const DataStore& rows() const { return rows_; }

    /// Reads the rows anew; false if the database refused, which the operator has then been shown.
    bool retrieve();

    /// Takes the value being typed into its row. False if it does not fit its column: the operator has then been told,
    /// and the value stays for correction.
    bool accept_text();

signals:
    /// The operator has changed a value. Values that the program sets do not count.
    void item_changed();

protected:
    DataWindow(Form form, QWidget* parent);

    /// The editor that may hold a typed value; null if there is none.
    virtual FieldEdit* open_editor() const = 0;
    /// Ends the typing; the rows' values show again.
    virtual void close_editor() = 0;

    FieldEdit* make_editor(QWidget* parent);
    void take_value(int row, const std::string& column, const Value& value);

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool take_typed_value();

    DataStore rows_;
};

}  // namespace pavex
