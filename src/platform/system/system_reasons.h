#pragma once

#include <QString>

namespace pavex {

// No error number of the system is negative.

/// Stands for a name that the system would let a file be saved over but that names a pipe, a device or a socket,
/// which are never replaced.
inline constexpr int no_plain_file = -1;
/// Stands for a link that another user has left in a folder that anyone may write, such as /tmp, which is not
/// followed.
inline constexpr int foreign_link = -2;

/// Why the system refused a step of saving or exporting a file, for the operator: what is wrong and what to do next,
/// without the file's name. An error number that no save is expected to meet gets the system's own text.
QString reason_for(int error);

}  // namespace pavex
