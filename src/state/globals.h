#pragma once

#include <array>
#include <optional>
#include <vector>

#include "forms/sessions.h"
#include "platform/data/data_store.h"

namespace pavex {

/// The program's one database session.
inline Transaction sqlca;

/// The data folder.
inline QString sys_path;

/// The title of the ordinary message boxes.
inline const QString sys_ts = QStringLiteral("TolmarPavex V2.0");

/// What the draw page hands to a window that it opens: the lock that the password prompt is to ask for, or the session
/// that the result window is to show. The prompt answers in it too.
inline int cq_cc = 0;

/// The print dialog's answer.
inline QString yl_lname;

/// Makes the room counts in the settings form's row the saved ones.
void load_room_counts(const DataStore& settings);

/// The saved room count of a session; none if its field was left empty.
std::optional<int> get_kc(int kch);

/// The sessions whose saved room count is more than 0.
std::vector<int> sessions_with_rooms();

/// How many groups hold a stored result in a session.
DbResult<int> get_cq(int kch);

}  // namespace pavex
