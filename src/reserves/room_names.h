#pragma once

#include <unordered_map>

#include "platform/data/data_store.h"

namespace pavex {

/// The room names as the room-name grid holds them at this moment, saved or not.
class RoomNames {
public:
    enum class Shown { Bare, InBrackets };

    RoomNames(const DataStore& grid_rows, Shown shown);

    /// The name in the topmost row that has this number; null if there is no such row or it has no name.
    Value room_name_lookup(const Value& room) const;

    /// Writes the name of each row's room beside it: into `kcmc` for `kc`, into `kcmc1` for `kc1`, and so on.
    void fill_room_names(DataStore& sheet) const;

private:
    std::unordered_map<int, Value> names_;
};

}  // namespace pavex
