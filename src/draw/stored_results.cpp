#include "draw/stored_results.h"

#include "state/messages.h"

namespace pavex {

bool store_results(DataStore& results, DataStore& settings, const std::optional<QString>& mode) {
    auto writes = results.update();
    if (writes && mode) writes = sqlca.change("update t_kdxx set cqfs = ?", Record{*mode});

    const auto outcome = sqlca.commit_after(writes);
    if (outcome) {
        results.reset_update();
        if (mode) settings.set_stored(1, "cqfs", *mode);
    } else {
        // Before the box opens: the hall must not see rooms behind it that were never stored.
        results.discard_changes();
    }
    return succeeded(outcome);
}

}  // namespace pavex
