#pragma once

#include "roster/list_page.h"

namespace pavex {

/// Page jky: the invigilator groups and the sessions in which they take part.
class RosterPage : public ListPage {
public:
    RosterPage();

private:
    void add_row() override;
    bool import_file() override;
    std::optional<int> first_number() const override { return 1; }
    void prepare_save() override;

    void set_all_ticks(const Value& tick);

    QComboBox* ddlb_1;
};

}  // namespace pavex
