#pragma once

#include "platform/data/data_store.h"

namespace pavex {

/// Stores the changed results of the draw grid, and with them the draw mode if one is given, in one transaction. Of the
/// settings only the mode is written; edits in the form stay unsaved.
///
/// False if that failed: the operator has then seen the database's error, and grid and form are as stored.
[[nodiscard]] bool store_results(DataStore& results, DataStore& settings, const std::optional<QString>& mode);

}  // namespace pavex
