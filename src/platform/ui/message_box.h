#pragma once

#include <functional>

#include "platform/db/transaction.h"

namespace pavex {

/// The title of the notices that are about a file, a printer or a typed value.
inline const QString hint_title = QStringLiteral("提示信息");

struct Message {
    enum class Kind { Notice, Information, Stop, Question };

    Kind kind = Kind::Notice;
    QString title;
    QString text;
};

/// Shows a modal box and waits. The answer is true only if a question was answered with Yes.
bool message_box(const Message& message);

/// Has a function answer the messages in place of the operator; an empty one brings the boxes back.
void set_message_answerer(std::function<bool(const Message&)> answerer);

void show_database_error(const DbError& error);

/// Whether the database did what was asked. If not, the operator has been shown its error.
template <class T>
bool succeeded(const DbResult<T>& outcome) {
    if (!outcome) show_database_error(outcome.error());
    return static_cast<bool>(outcome);
}

}  // namespace pavex
