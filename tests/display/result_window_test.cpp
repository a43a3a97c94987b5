#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

#include "platform/report/pages.h"
#include "platform/ui/report_view.h"
#include "support/site.h"

namespace pavex {
namespace {

/// A session with 999 groups, so that the display has far more pages than the screen holds.
class ResultWindowTest : public Site {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({999}, 999);
        start();
    }

    static QWidget* w_cqxs_dg() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == "w_cqxs_dg") return window;
        }
        throw std::logic_error("the result window was never opened");
    }
    template <class Control = QWidget>
    static Control* control(const char* name) {
        return w_cqxs_dg()->findChild<Control*>(name);
    }
    static QScrollBar* scroll_bar() { return control<ReportView>("dw_1")->verticalScrollBar(); }

    /// What the operator sees of the window, and what decides how its pages are laid out.
    static QString looks() {
        QWidget* window = w_cqxs_dg();
        ReportView* dw_1 = control<ReportView>("dw_1");
        const QWidget* focus = QApplication::focusWidget();
        const QRect place = window->geometry();
        return QString("visible %1 maximized %2 at %3,%4 %5x%6 focus %7 em_2 %8 %9 scrolled %10 margin %11")
            .arg(window->isVisible())
            .arg(window->isMaximized())
            .arg(place.x())
            .arg(place.y())
            .arg(place.width())
            .arg(place.height())
            .arg(focus && window->isAncestorOf(focus) ? focus->objectName() + "/" + focus->parent()->objectName()
                                                      : QString("elsewhere"))
            .arg(control<QAbstractSpinBox>("em_2")->text())
            .arg(control("em_2")->isVisible() ? "shown" : "hidden")
            .arg(dw_1->verticalScrollBar()->value())
            .arg(dw_1->rows().form().print.margins.bottom);
    }

    /// Leaves the window as an operator may: a page deep, with other rows per column and the focus on the
    /// return button, moved out of its place, and then returns to the draw page.
    static void use_and_return() {
        if (control("em_2")->isVisible()) {
            control("em_2")->setFocus();
            control<QAbstractSpinBox>("em_2")->selectAll();
            type("7");
        }
        scroll_bar()->setValue(scroll_bar()->maximum());
        w_cqxs_dg()->showNormal();
        w_cqxs_dg()->setGeometry(40, 60, 1200, 700);
        QWidget* pb_2 = control("pb_2");
        QTest::mouseClick(pb_2, Qt::LeftButton, {}, pb_2->rect().center());
        EXPECT_FALSE(w_cqxs_dg()->isVisible());
    }

    /// Opens the display of the session chosen on the draw page, from "全屏显示" or from a draw, and tells how it
    /// looks.
    QString open(const std::function<void()>& opener) {
        opener();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w_cqxs_dg()));
        return looks();
    }
    /// How a window that was never opened before looks for the chosen session.
    QString newly_made() {
        delete w_cqxs_dg();
        return open([this] { click("pb_19"); });
    }
};

TEST_F(ResultWindowTest, EachOpeningStartsAtTheTopAsANewWindowDoes) {
    const auto full_screen = [this] { click("pb_19"); };
    const auto draw_again = [this] {
        click_with_password("pb_15");
        draw(1);
    };
    draw(1);
    const QString one_session = newly_made();
    EXPECT_TRUE(one_session.contains("focus em_2/w_cqxs_dg em_2 20 shown scrolled 0 margin 2580"))
        << one_session.toStdString();
    EXPECT_GT(scroll_bar()->maximum(), 0);
    use_and_return();
    EXPECT_EQ(open(full_screen), one_session) << "from the draw page";
    use_and_return();
    EXPECT_EQ(open(draw_again), one_session) << "after a draw";

    // All sessions show as one list without the rows-per-column field; it too opens at its top.
    choose("ddlb_3", 0);
    const QString all_sessions = newly_made();
    EXPECT_TRUE(all_sessions.contains("hidden scrolled 0")) << all_sessions.toStdString();
    choose("ddlb_3", 1);
    open(full_screen);
    use_and_return();
    choose("ddlb_3", 0);
    EXPECT_EQ(open(full_screen), all_sessions) << "after one session";
    use_and_return();
    choose("ddlb_3", 1);
    EXPECT_EQ(open(full_screen), one_session) << "after all sessions";
}

TEST_F(ResultWindowTest, TheRowsPerColumnFieldShowsTheRowsLaidOut) {
    struct Case {
        const char* typed;  ///< over the whole field; \t and \n end the typing
        const char* shown;
        int rows;
    };
    const Case cases[] = {
        {"7", "7", 7},     {"99", "50", 50}, {"\b", "", 50}, {"\t", "50", 50}, {"0", "50", 50},
        {"0\n", "50", 50}, {"05\t", "5", 5}, {"3", "3", 3},  {"35", "35", 35}, {"\b0", "35", 35},
    };
    draw(1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_cqxs_dg()));
    auto* em_2 = control<QAbstractSpinBox>("em_2");
    const DataStore& shown = control<ReportView>("dw_1")->rows();
    const int a4_height = 4490;
    for (const Case& each : cases) {
        em_2->setFocus();
        em_2->selectAll();
        type(each.typed);
        EXPECT_EQ(em_2->text(), each.shown) << each.typed;
        EXPECT_EQ(Pages(shown, a4_height).rows_per_column(), each.rows) << each.typed;
    }
}

}  // namespace
}  // namespace pavex
