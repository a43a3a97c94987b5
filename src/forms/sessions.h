#pragma once

#include <QString>
#include <array>
#include <string>

namespace pavex {

/// The exam sessions that a site can hold.
inline constexpr std::array<int, 9> sessions{1, 2, 3, 4, 5, 6, 7, 8, 9};

/// A group's result in a session, unless it is a room number.
constexpr int not_drawn = -1;
constexpr int no_room = 0;

/// A session's own name or expression: the pattern with the session's digit in place of every "#", as in "kc#".
inline std::string of_session(std::string pattern, int session) {
    for (char& character : pattern) {
        if (character == '#') character = static_cast<char>('0' + session);
    }
    return pattern;
}

inline QString session_title(int session) {
    return QString("第%1场").arg(session);
}

}  // namespace pavex
