#pragma once

#include <QString>

namespace pavex {

/// The system's calls by which a file is saved, made to fail or to kill the process at one chosen call on a file in
/// one chosen folder, as a failing or full disk, or a program that is ended, would, or to leave it short of memory
/// from there on. All other calls, and all calls while nothing is armed, go to the C library as they are.
class FaultyCalls {
public:
    enum class Call {
        Write,         ///< write, pwrite
        Sync,          ///< fsync, fdatasync, of a file or of the folder
        Close,         ///< close; the descriptor is closed all the same, as the system does
        Link,          ///< linkat, link
        Rename,        ///< rename, renameat, renameat2
        Unnamed,       ///< the opening of a file without a name, which fails as where the file system has none
        Duplicate,     ///< dup, as where a written file is read back through a descriptor of its own
        SetAttribute,  ///< fsetxattr, as on a file system that takes no access ACL or extended attribute
        Read,          ///< pread, as where a written file is read back
    };

    /// The exit status of a process that a call has killed.
    static constexpr int killed = 87;
    /// In place of an error: kills the process before the call.
    static constexpr int kill = -1;
    /// In place of an error, for a read: cuts the file to half its length before the call, as where a disk has lost
    /// what was written to it.
    static constexpr int cut = -2;
    /// In place of an error, for a read: overwrites the middle third of the file with zeros before the call, as where a
    /// disk gives back other data than was written to it.
    static constexpr int garble = -3;

    /// Fails the `at`-th call (from 1) of kind `call` on a file in `folder` with `error`, or kills the process there,
    /// beside the faults armed before.
    static void arm(Call call, int error, const QString& folder, int at = 1);
    /// From the `at`-th call of kind `call` on a file in `folder` on, leaves the process `room` bytes of memory and no
    /// more, as where the machine has no more to give: its address space is limited to what it maps at that call, and
    /// what the C library holds free there is taken but for one block of `room` bytes. Until a file in that folder is
    /// next closed, or the faults are disarmed; beside the faults armed before.
    static void limit_memory(Call call, qint64 room, const QString& folder, int at = 1);
    /// From now on, leaves the process `room` bytes of memory and no more, as limit_memory() does at its call, until
    /// lift_memory_limit() or disarm().
    static void limit_memory_now(qint64 room);
    static void lift_memory_limit();
    /// From now on, fails every start of a thread with `error`, as where no room is left for a thread's stack, until
    /// disarm().
    static void fail_thread_starts(int error);
    /// Stops failing, and answers how many calls of the kind armed first were made on files in its folder.
    static int disarm();
};

}  // namespace pavex
