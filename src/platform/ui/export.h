#pragma once

#include "platform/ui/grid_window.h"

namespace pavex {

/// Asks for a file and a format and writes the grid there as it stands. A failure is shown to the operator.
void save_as(GridWindow& grid);

/// Tells the operator that the file was saved but that the disk did not confirm that it will still be there after a
/// loss of power, and why.
void warn_unconfirmed(const QString& file, const QString& reason);

}  // namespace pavex
