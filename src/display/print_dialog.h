#pragma once

#include <QRadioButton>

#include "platform/ui/window.h"

namespace pavex {

/// w_setprint: asks for the copies and pages to print, and leaves its answer in `yl_lname`.
class PrintDialog : public ResponseWindow {
public:
    explicit PrintDialog(QWidget* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add_page_choice();
    void confirm_entries();

    QRadioButton* rb_4 = nullptr;
    QLineEdit* sle_1 = nullptr;
    QComboBox* ddlb_1 = nullptr;
    EditMask* em_1 = nullptr;
};

}  // namespace pavex
