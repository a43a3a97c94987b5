/*
 * Wraps message_box so that a caller picks a kind of box by function name; all but stop_notice fix
 * the title to sys_ts.
 */
#include "state/messages.h"

namespace pavex {

void notice(const QString& text) {
    message_box({Message::Kind::Notice, sys_ts, text});
}

void information(const QString& text) {
    message_box({Message::Kind::Information, sys_ts, text});
}

void stop_notice(const QString& text, const QString& title) {
    message_box({Message::Kind::Stop, title, text});
}

bool confirm(const QString& question) {
    return message_box({Message::Kind::Question, sys_ts, question});
}

}  // namespace pavex
