#pragma once

#include <QPointer>

#include "platform/data/data_store.h"

namespace pavex {

class ResultWindow;

/// w_cqxs_dg, the window that shows the hall the results of a session, or of all sessions for 0. Its owner closes it
/// as the main window closes, and it goes with its owner, before the application does.
class ResultDisplay {
public:
    ResultDisplay() = default;
    ResultDisplay(const ResultDisplay&) = delete;
    ResultDisplay& operator=(const ResultDisplay&) = delete;
    ~ResultDisplay();

    /// Shows what is stored at this moment, in the place of what an open display shows.
    void show(int session, const DataStore& room_name_rows);
    /// Reads an open display again once the results of session `first` and of those after it are cleared, 0 for all;
    /// one that is left with nothing to show closes. A display of an earlier session stays as it is.
    void show_cleared(int first, const DataStore& room_name_rows);
    void close();

private:
    bool read_or_close(int session, const DataStore& room_name_rows);

    QPointer<ResultWindow> window_;
};

}  // namespace pavex
