#pragma once

#include "platform/ui/grid_window.h"

namespace pavex {

/// Asks for a file and appends its rows to the grid, field by field into the grid's first `columns` columns. Either
/// all rows come in or none; true if some did. What is wrong with a file is shown to the operator.
[[nodiscard]] bool import_rows(GridWindow& grid, int columns);

}  // namespace pavex
