#pragma once

#include "platform/ui/grid_window.h"

namespace pavex {

/// Has a click on a heading sort the grid by that column: ascending, or descending if it was ascending by it already.
void sort_by_header_click(GridWindow* grid);

}  // namespace pavex
