#include "display/print_dialog.h"

#include <QFocusEvent>
#include <QGroupBox>

#include "display/print_answer.h"
#include "platform/ui/controls.h"
#include "platform/ui/printer.h"
#include "state/messages.h"

namespace pavex {
namespace {

constexpr int most_copies = 999;

void refuse(const QString& complaint, QWidget* field) {
    stop_notice(complaint, "错误");
    field->setFocus();
    // What was typed stays as it is, to be mended from its end: a spin box that Enter has selected would lose it to
    // the next key.
    auto* typed = qobject_cast<QLineEdit*>(field);
    if (!typed) typed = field->findChild<QLineEdit*>();
    if (typed) typed->end(false);
}

}  // namespace

PrintDialog::PrintDialog(QWidget* owner) : ResponseWindow("w_setprint", "打印", 1253, 1080, owner) {
    yl_lname = no_printing;

    QPushButton* pb_3 = add_button("pb_3", "设置打印机(&S)", {18, 24, 1198, 132}, "选择打印机，并进行相关设置");
    set_colour(pb_3, QPalette::Button, Qt::cyan);
    connect(pb_3, &QPushButton::clicked, this, [this] { print_setup(this); });

    add_page_choice();
    add<QGroupBox>("gb_2", {23, 596, 617, 220}, QString("打印类型"));
    // In the order of Parity.
    ddlb_1 = add_list("ddlb_1", {"全部页", "奇数页", "偶数页"}, 59, 688, 539);
    add<QGroupBox>("gb_3", {795, 596, 421, 220}, QString("打印份数"));
    em_1 = add<EditMask>("em_1", {837, 688, 338, 108}, 1, most_copies);

    QPushButton* pb_1 = add_button("pb_1", "打印(&P)", {110, 844, 402, 132});
    pb_1->setDefault(true);
    connect(pb_1, &QPushButton::clicked, this, &PrintDialog::confirm_entries);
    connect(add_button("pb_2", "返回(Esc)", {736, 844, 402, 132}), &QPushButton::clicked, this, &QDialog::reject);
    pb_3->setFocus();
}

void PrintDialog::add_page_choice() {
    add<QGroupBox>("gb_1", {18, 176, 1198, 400}, QString("页码范围"));
    add<QRadioButton>("rb_1", {55, 272, 340, 80}, QString("全部页"))->setChecked(true);
    rb_4 = add<QRadioButton>("rb_4", {55, 360, 1134, 80}, QString("页码范围(格式 1,3-5,7-8,10)"));
    sle_1 = add<QLineEdit>("sle_1", {151, 452, 1010, 100});
    sle_1->setFont(layout_font(Face::Song, 12, true));
    set_colour(sle_1, QPalette::Text, Qt::blue);

    // Choosing the option enters the field, and entering the field chooses the option. The focus moves once the
    // choice is made, since an arrow key that chooses the option puts the focus on it afterwards.
    connect(rb_4, &QRadioButton::clicked, sle_1, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    sle_1->installEventFilter(this);
}

bool PrintDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sle_1 && event->type() == QEvent::FocusIn) rb_4->setChecked(true);
    if (watched == sle_1 && event->type() == QEvent::FocusOut) {
        // A long list would otherwise stay scrolled to where the caret was last and read as its last pages. Typing
        // goes on where it was when the focus only went to a message or another window.
        if (leaves_for_another_control(*static_cast<QFocusEvent*>(event))) sle_1->setCursorPosition(0);
    }
    return ResponseWindow::eventFilter(watched, event);
}

void PrintDialog::confirm_entries() {
    if (em_1->value() < 1) return refuse("最少要打印 1 份！", em_1);
    if (em_1->value() > most_copies) return refuse("最多可打印 999 份！", em_1);

    PrintRequest request{.copies = em_1->value(), .parity = static_cast<Parity>(ddlb_1->currentIndex())};
    if (rb_4->isChecked()) {
        request.page_list = sle_1->text().trimmed();
        if (request.page_list.isEmpty()) return refuse("请填写需要打印的页码列表！", sle_1);
        if (!page_list_check(request.page_list)) return refuse("错误的页码范围！", sle_1);
    }
    yl_lname = print_answer(request);
    accept();
}

}  // namespace pavex
