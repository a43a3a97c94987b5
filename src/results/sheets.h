#pragma once

#include "platform/data/data_store.h"

namespace pavex {

/// Loads the sign-in sheet of a session, or the summary sheet for session 0, into the print buffer. The results come
/// from the database; the exam, site and room names are taken as their pages hold them, saved or not.
DbResult<Done> prepare_sheet(DataStore& dw_5, int session, const DataStore& settings, const DataStore& room_name_rows);

}  // namespace pavex
