#pragma once

#include "platform/data/data_store.h"

namespace pavex {

/// Opens w_cqxs_dg, the window that shows the hall the results of a session, or of all sessions for 0. It shows what is
/// stored at this moment, takes the place of one that is still open, and outlives the main window.
void show_results(int session, const DataStore& room_name_rows);

}  // namespace pavex
