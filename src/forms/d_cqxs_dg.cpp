/*
 * Builds the display of a single session, with or without room names. The shared part sets up the
 * query, the heading and the room number; each variant then adds its own columns and the rules
 * that close the table.
 */
#include "forms/elements.h"

namespace pavex {
namespace {

Form one_session_display(int session, bool with_room_names) {
    Form form = display_frame(blue);
    form.select = select_session(session, with_room_names);
    form.columns.push_back({"kc", ColumnType::Number});
    form.add_text(Band::Header, "kc_t", {878, 0, with_room_names ? 663 : 233, 76}, session_title(session),
                  bold_centred);
    add_display_column(form, "kc", 878, 233, {.align = Align::Centre, .colour = red}).visible = "if( kc >0,1,0)";
    return form;
}

}  // namespace

Form d_cqxs_dg(int session) {
    Form form = one_session_display(session, false);
    add_display_rules(form, 1125, 1111);
    return form;
}

// The query already asks for the names, so kcmc must be declared after kc to follow it.
Form d_cqxs_dg_wz(int session) {
    Form form = one_session_display(session, true);
    form.columns.push_back({"kcmc", ColumnType::Text, name_length});
    add_display_column(form, "kcmc", 1111, 434, {.colour = red});
    add_display_rules(form, 1550, 1536);
    return form;
}

}  // namespace pavex
