#pragma once

#include "forms/sessions.h"
#include "platform/data/form.h"
#include "platform/db/transaction.h"

namespace pavex {

/// How wide a grid shows the column of a session that has rooms.
constexpr int session_column_width = 251;

/// The site settings.
Form d_kdkc();
/// The row of that form for a site that has not been set up yet.
Record new_site_settings();
/// The roster, with a tick for each session in which a group takes part.
Form d_gx();
/// The reserve marks.
Form d_by();
/// The room names.
Form d_kcxx();
/// The draw page's list of results.
Form d_cq();

/// The display of one session, without and with room names.
Form d_cqxs_dg(int session);
Form d_cqxs_dg_wz(int session);
/// The display of the given sessions side by side, without and with room names.
Form d_cqxs(const std::vector<int>& shown_sessions);
Form d_cqxs_wz(const std::vector<int>& shown_sessions);

/// The sign-in sheet of one session.
Form d_cqxs_dy(int session);
/// The summary sheet, with a column for each of the given sessions.
Form d_cqxs_dy2(const std::vector<int>& shown_sessions);

}  // namespace pavex
