#pragma once

namespace pavex {

/// Gives the running QApplication the same light look on every desktop, and Chinese texts in Qt's own dialogs.
void set_up_desktop();

}  // namespace pavex
