/*
 * Builds the row of buttons under a list and carries out the commands that all such pages share. A
 * derived page calls `set_up_list` before `grid()` or `rows()` is used, because both go through
 * `grid_`, which is null until then.
 */
#include "roster/list_page.h"

#include "roster/header_sort.h"

namespace pavex {
namespace {

constexpr int buttons_top = 1756;
constexpr int button_height = 152;

}  // namespace

void ListPage::set_up_list(GridWindow* grid, const Commands& commands) {
    grid_ = grid;
    sort_by_header_click(grid);

    const auto add_command = [this](const Command& command, const char* text, int x, int width) {
        return add_button(command.name, text, {x, buttons_top, width, button_height}, command.tooltip);
    };
    connect(add_command(commands.add, "添加", 37, 283), &QPushButton::clicked, this, [this] {
        add_row();
        mark_unsaved();
    });
    connect(add_command(commands.import, "批量导入", 325, 379), &QPushButton::clicked, this, [this] {
        // Numbers the whole list anew, not just the imported rows, and marks the page unsaved
        // along the way.
        if (import_file()) renumber();
    });
    connect(add_command(commands.remove, "删除", 709, 283), &QPushButton::clicked, this, [this] {
        if (const int row = grid_->current_row(); row > 0) delete_rows(row, row);
    });
    connect(add_command(commands.remove_all, "删除全部", 997, 379), &QPushButton::clicked, this,
            [this] { delete_rows(1, rows().row_count()); });
    connect(add_command(commands.renumber, "编号", 1381, 283), &QPushButton::clicked, this, &ListPage::renumber);

    QPushButton* reload_button = add_command(commands.reload, "刷新", 1669, 283);
    QPushButton* save_button = add_command(commands.save, "保存", 1957, 283);
    set_up_editing(grid, reload_button, save_button);
}

void ListPage::delete_rows(int first, int last) {
    rows().delete_rows(first, last);
    mark_unsaved();
}

void ListPage::renumber() {
    const std::optional<int> first = first_number();
    rows().set_each("xh", [&](int row) {
        // The sum is made in 64 bits to test it before the `int` addition below. Starting from
        // 2147483647, row 1 gets that number, while row 2 would overflow and is left empty.
        const bool has_number = first && std::in_range<int>(qint64{*first} + row - 1);
        return has_number ? Value(*first + (row - 1)) : Value();
    });
    mark_unsaved();
}

}  // namespace pavex
