#pragma once

#include "roster/list_page.h"

namespace pavex {

/// Page kc: names for the room numbers.
class RoomNamePage : public ListPage {
public:
    /// The rooms are numbered from the first room number that the settings form holds, saved or not.
    explicit RoomNamePage(const DataStore& settings);

private:
    void add_row() override;
    bool import_file() override;
    std::optional<int> first_number() const override;

    const DataStore& settings_;
};

}  // namespace pavex
