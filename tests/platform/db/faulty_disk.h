#pragma once

#include <QStringList>

namespace pavex {

/// A file system under the database that can fail or kill the process at one chosen step: a write, a sync or a
/// truncation of the database file or its journal, the deletion of the journal, or the sync of the folder after it.
/// Other files and other operations pass through unchanged.
///
/// A connection uses it if it opens while the disk is plugged in; it keeps using it after that.
class FaultyDisk {
public:
    /// Fail answers an I/O error; Full answers a full disk at a write and an I/O error at any other step.
    enum class Fault { None, Fail, Full, Kill };

    /// The exit status of a process that the disk has killed.
    static constexpr int killed = 86;

    /// Makes the faulty disk the default for the connections opened until the guard ends.
    class PluggedIn {
    public:
        PluggedIn();
        PluggedIn(const PluggedIn&) = delete;
        PluggedIn& operator=(const PluggedIn&) = delete;
        ~PluggedIn();
    };

    /// Counts the steps from now on, and fails the one numbered `at` (from 1) or kills the process before it.
    static void arm(Fault fault = Fault::None, int at = 0);

    /// Stops counting and answers the steps since arm(), such as "write pavex.mdb-journal" or "sync folder".
    static QStringList disarm();
};

}  // namespace pavex
