/*
 * Builds the display of several sessions side by side, with or without room names. Both variants
 * share one builder, which reads the results of all sessions but lays out columns just for those
 * passed in, in the order given.
 */
#include "forms/elements.h"

namespace pavex {
namespace {

Form all_session_display(const std::vector<int>& shown_sessions, bool with_room_names) {
    Form form = display_frame(std::to_string(WindowText));
    add_session_columns(form, "kc#", Storage::ReadOnly);
    if (with_room_names) add_session_columns(form, "kcmc#", Storage::ReadOnly);
    form.select = select_all_sessions(form);

    int x = 878;
    for (const int session : shown_sessions) {
        form.add_text(Band::Header, of_session("kc#_t", session), {x, 0, with_room_names ? 677 : 233, 76},
                      session_title(session), bold_centred);
        // A result of 0 is shown here, while a negative one is hidden.
        add_display_column(form, of_session("kc#", session), x, 233, {.align = Align::Centre}).visible =
            of_session("if(kc#>=0,1,0)", session);
        if (with_room_names) add_display_column(form, of_session("kcmc#", session), x + 242, 434, {});
        x += with_room_names ? 685 : 242;
    }
    // After the loop x is the right edge of the table. Two sessions with names start at 878 and
    // 1563, and the edge is 2248.
    add_display_rules(form, x, x);
    return form;
}

}  // namespace

Form d_cqxs(const std::vector<int>& shown_sessions) {
    return all_session_display(shown_sessions, false);
}

Form d_cqxs_wz(const std::vector<int>& shown_sessions) {
    return all_session_display(shown_sessions, true);
}

}  // namespace pavex
