/*
 * Holds the room counts last loaded from the settings and answers from them, whereas get_cq asks
 * the database at each call.
 */
#include "state/globals.h"

namespace pavex {
namespace {

/// kc_1 to kc_9, the saved room counts.
std::array<std::optional<int>, sessions.size()> kc{0, 0, 0, 0, 0, 0, 0, 0, 0};

bool is_session(int number) {
    return sessions.front() <= number && number <= sessions.back();
}

}  // namespace

void load_room_counts(const DataStore& settings) {
    for (const int session : sessions) kc.at(session - 1) = settings.get(1, of_session("kc#", session)).number();
}

std::optional<int> get_kc(int kch) {
    return is_session(kch) ? kc.at(kch - 1) : 0;
}

std::vector<int> sessions_with_rooms() {
    std::vector<int> found;
    for (const int session : sessions) {
        // An empty optional compares as less than any number, so a session whose count was left
        // empty is passed over too.
        if (get_kc(session) > 0) found.push_back(session);
    }
    return found;
}

DbResult<int> get_cq(int kch) {
    // A number outside the sessions counts as having no results, without a query.
    if (!is_session(kch)) return 0;
    const auto count = sqlca.select_value(of_session("select count ( kc1 ) from t_pavex where kc# > - 1 ", kch));
    if (!count) return count.error();
    return count->number().value_or(0);
}

}  // namespace pavex
