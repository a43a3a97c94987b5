#pragma once

#include "platform/ui/grid_window.h"

namespace pavex {

/// Asks for a file and a format and writes the grid there as it stands. A failure is shown to the operator.
void save_as(GridWindow& grid);

}  // namespace pavex
