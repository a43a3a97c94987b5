/*
 * Drives the print dialog by keys, clicks and direct calls, and checks its refusals, the link
 * between the page option and its field, and the drawing of a long list. Each test hands its steps
 * to in_dialog before it clicks pb_16, because the click opens the dialog and the steps run while
 * it is open. The steps set worked as their last act, and the test checks it after the click, so a
 * dialog that never opened or steps that broke off are noticed.
 */
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "state/globals.h"
#include "support/site.h"

namespace pavex {
namespace {

class PrintDialogTest : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        // The data must be in place before start reads it.
        prepare({3}, 5);
        start();
    }
};

TEST_F(PrintDialogTest, ARefusalNamesTheFirstFaultAndGivesBackTheFieldAsTyped) {
    struct Case {
        const char* copies;
        const char* list;  ///< null for all pages
        const char* refusal;
        const char* field;
    };
    // The second case has two faults, and the refusal for the copies shows that they are checked
    // before the list. A list of spaces counts as missing, while an empty entry or a space inside
    // the list makes it wrong. Spaces around a list are accepted, as " 2-6 " shows further down.
    const Case cases[] = {
        {"0", nullptr, "最少要打印 1 份！", "em_1"},        {"", "1,,3", "最少要打印 1 份！", "em_1"},
        {"2", "  ", "请填写需要打印的页码列表！", "sle_1"}, {"2", "1,,3", "错误的页码范围！", "sle_1"},
        {"2", "3 ,5", "错误的页码范围！", "sle_1"},
    };
    bool worked = false;
    in_dialog([&](QWidget& dialog) {
        auto* em_1 = dialog.findChild<QAbstractSpinBox*>("em_1");
        auto* sle_1 = dialog.findChild<QLineEdit*>("sle_1");
        for (const Case& each : cases) {
            sle_1->setFocus();
            sle_1->selectAll();
            type(each.list ? each.list : "");
            // Giving the list field the focus chooses the page list, so all pages must be chosen
            // after that.
            if (!each.list) dialog.findChild<QRadioButton*>("rb_1")->click();
            em_1->setFocus();
            em_1->selectAll();
            // Typing an empty string would leave the selected text in place, so a backspace clears
            // the field.
            type(*each.copies ? QString(each.copies) : QString("\b"));
            // Enter, where the last entry was made.
            if (each.list) sle_1->setFocus();
            type("\n");

            EXPECT_EQ(said(), each.refusal) << each.copies << '/' << (each.list ? each.list : "all");
            QWidget* field = dialog.findChild<QWidget*>(each.field);
            EXPECT_TRUE(field->hasFocus()) << each.field;
            // The spin box edits through an inner QLineEdit, which holds the text, the selection
            // and the cursor.
            auto* typed = field == em_1 ? em_1->findChild<QLineEdit*>() : sle_1;
            // The text must be the entry itself: copies of "0" or none must not have been turned
            // into a valid number.
            EXPECT_EQ(typed->text(), field == em_1 ? each.copies : each.list);
            EXPECT_FALSE(typed->hasSelectedText()) << each.field;
            EXPECT_EQ(typed->cursorPosition(), typed->text().size()) << each.field;
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(yl_lname, "无");
        }

        em_1->setFocus();
        em_1->selectAll();
        type("3");
        dialog.findChild<QComboBox*>("ddlb_1")->setCurrentIndex(1);
        // The last case left the page list chosen, so setting the text is enough here. With 3
        // copies and the second item of ddlb_1, the answer becomes "(3)[奇]{2-6}", without the
        // spaces around the list.
        sle_1->setText(" 2-6 ");
        pick_file(root.filePath("sheet.pdf"));
        dialog.findChild<QPushButton*>("pb_1")->click();
        EXPECT_EQ(yl_lname, "(3)[奇]{2-6}");
        worked = true;
    });
    click("pb_16");
    EXPECT_TRUE(worked);
}

TEST_F(PrintDialogTest, ThePageListOptionAndItsFieldChooseEachOther) {
    bool worked = false;
    in_dialog([&](QWidget& dialog) {
        auto* rb_1 = dialog.findChild<QRadioButton*>("rb_1");
        auto* rb_4 = dialog.findChild<QRadioButton*>("rb_4");
        auto* sle_1 = dialog.findChild<QLineEdit*>("sle_1");
        EXPECT_TRUE(dialog.findChild<QWidget*>("pb_3")->hasFocus());
        EXPECT_TRUE(rb_1->isChecked());

        // Tab passes from the page choice through the field on its way to the copies, and so chooses the list.
        type("\t\t");
        EXPECT_TRUE(sle_1->hasFocus());
        EXPECT_TRUE(rb_4->isChecked());
        type("2-3");
        // Going back to all pages must keep the typed list, so that it is still there when the
        // list is chosen again.
        rb_1->click();
        EXPECT_FALSE(rb_4->isChecked());
        EXPECT_EQ(sle_1->text(), "2-3");

        // An arrow key chooses the option as a click does, and the caret follows into the field.
        rb_1->setFocus();
        QTest::keyClick(rb_1, Qt::Key_Down);
        // Lets pending events run, so that a focus change queued by the key press has happened
        // before the checks.
        QTest::qWait(0);
        EXPECT_TRUE(rb_4->isChecked());
        EXPECT_TRUE(sle_1->hasFocus());
        EXPECT_EQ(sle_1->text(), "2-3");
        worked = true;
    });
    click("pb_16");
    EXPECT_TRUE(worked);
}

TEST_F(PrintDialogTest, ALongPageListShowsItsStartOnceTheFocusHasLeftIt) {
    const QString list = "1,3-5,7-8,10,12,14,16,18,20,22,24,26,28,30";
    bool worked = false;
    in_dialog([&](QWidget& dialog) {
        auto* sle_1 = dialog.findChild<QLineEdit*>("sle_1");
        sle_1->setText(list);
        sle_1->setCursorPosition(0);
        // The reference picture is taken while the field is without the focus, so no caret shows
        // in it and it can be compared with the pictures taken after leaving.
        const QImage at_start = sle_1->grab().toImage();
        sle_1->end(false);
        // Without this difference the comparison below would prove nothing. A failed ASSERT
        // returns from the lambda only, and worked then stays false.
        ASSERT_NE(sle_1->grab().toImage(), at_start) << "the list fits its field";

        for (const auto& [done, leave] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
                 {"Tab", [] { type("\t"); }},
                 {"a click into the copies",
                  [&] {
                      QWidget* copies = dialog.findChild<QWidget*>("em_1")->findChild<QLineEdit*>();
                      QTest::mouseClick(copies, Qt::LeftButton, {}, copies->rect().center());
                  }},
             }) {
            sle_1->setFocus();
            sle_1->selectAll();
            // Typing, unlike setText with a moved cursor, leaves the view at the end of the list,
            // so the picture can match the reference only if leaving the field brings the start
            // back.
            type(list);
            leave();
            EXPECT_FALSE(sle_1->hasFocus()) << done;
            EXPECT_EQ(sle_1->grab().toImage(), at_start) << done;
            EXPECT_EQ(sle_1->text(), list) << done;
        }
        worked = true;
    });
    click("pb_16");
    EXPECT_TRUE(worked);
}

}  // namespace
}  // namespace pavex
