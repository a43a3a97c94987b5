#pragma once

#include "platform/db/transaction.h"

namespace pavex {

/// Whether any session holds draw results, so that the data they were drawn from must stay as it is. A count that
/// fails is an error and not a "no".
DbResult<bool> draw_lock_check();

}  // namespace pavex
