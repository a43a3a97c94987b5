/*
 * Supplies what is particular to the room name list: how a row is added, how many columns an
 * import fills and where the numbering starts. The buttons, deletion and renumbering come from
 * `ListPage`.
 */
#include "reserves/room_name_page.h"

#include "forms/forms.h"
#include "roster/import.h"

namespace pavex {

RoomNamePage::RoomNamePage(const DataStore& settings) : ListPage("kc", "考场名称"), settings_(settings) {
    add_label(
        "st_7",
        "一个考点有多种类别的考场(如：成人高考理工类、文史类)，考场号出现重复（有多个第1考场）时，应设置考场名称。",
        {59, 28, 3840, 76});
    set_up_list(add<GridWindow>("dw_4", {37, 128, 4169, 1612}, d_kcxx()),
                {.add = {"pb_23"},
                 .import = {"pb_24"},
                 .remove = {"pb_25"},
                 .remove_all = {"pb_26"},
                 .renumber = {"pb_27", "按现在的排列顺序重新编号"},
                 .reload = {"pb_28"},
                 .save = {"pb_29"}});
    add_exit_button("pb_30");
}

void RoomNamePage::add_row() {
    rows().append_rows({Record()});
}

bool RoomNamePage::import_file() {
    constexpr int number_and_name = 2;
    return import_rows(grid(), number_and_name);
}

std::optional<int> RoomNamePage::first_number() const {
    // Looked up at each renumbering, so a changed setting takes effect the next time.
    return settings_.get(1, "kskch").number();
}

}  // namespace pavex
