#pragma once

#include "platform/ui/message_box.h"
#include "state/globals.h"

namespace pavex {

/// A plain box with one OK button.
void notice(const QString& text);
/// The same with the information icon, as the password windows answer.
void information(const QString& text);
void stop_notice(const QString& text, const QString& title = sys_ts);

/// Asks a question that is phrased so that Yes means going on; true for Yes.
[[nodiscard]] bool confirm(const QString& question);

}  // namespace pavex
