#pragma once

#include "platform/ui/data_window.h"

namespace pavex {

/// The free form: the first row, with each label, group box and field at its own place.
class FormWindow : public DataWindow {
public:
    FormWindow(Form form, QWidget* parent);
    ~FormWindow() override;

protected:
    FieldEdit* open_editor() const override;
    void close_editor() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* make_widget(const FormObject& object, QWidget* sheet);
    QWidget* make_field(const FormObject& field, QWidget* sheet);
    void load(FieldEdit* editor);
    bool handle_key(FieldEdit* editor, int key);
    void move_on(FieldEdit* from, int step);

    QList<FieldEdit*> editors_;
};

}  // namespace pavex
