#pragma once

#include "settings/editing_page.h"

namespace pavex {

/// A page with a numbered list that the operator builds up: the roster and the room names.
class ListPage : public EditingPage {
public:
    GridWindow& grid() { return *grid_; }

protected:
    using EditingPage::EditingPage;

    struct Command {
        const char* name;
        const char* tooltip = "";
    };

    /// The row of buttons under the list, from left to right.
    struct Commands {
        Command add, import, remove, remove_all, renumber, reload, save;
    };

    void set_up_list(GridWindow* grid, const Commands& commands);
    DataStore& rows() { return grid_->rows(); }

    virtual void add_row() = 0;
    /// Brings in the rows of a file; true if there were any.
    virtual bool import_file() = 0;
    /// The number of the list's first row; with none, renumbering empties the numbers.
    virtual std::optional<int> first_number() const = 0;

private:
    void delete_rows(int first, int last);
    void renumber();

    GridWindow* grid_ = nullptr;
};

}  // namespace pavex
