/*
 * Asks for the stored results session by session and stops at the first one that has results or
 * fails to answer.
 */
#include "settings/draw_lock.h"

#include "state/globals.h"

namespace pavex {

DbResult<bool> draw_lock_check() {
    for (const int session : sessions) {
        const auto results = get_cq(session);
        if (!results) return results.error();
        if (*results > 0) return true;
    }
    return false;
}

}  // namespace pavex
