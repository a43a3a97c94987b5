/*
 * Ties a grid's heading clicks to its sorting and keeps no state of its own: the direction follows
 * from the grid's present sort key.
 */
#include "roster/header_sort.h"

namespace pavex {

void sort_by_header_click(GridWindow* grid) {
    QObject::connect(grid, &GridWindow::heading_clicked, grid, [grid](const std::string& column) {
        const SortKey& old_sort = grid->rows().sort_key();
        grid->rows().sort({.column = column, .descending = old_sort.column == column && !old_sort.descending});
    });
}

}  // namespace pavex
