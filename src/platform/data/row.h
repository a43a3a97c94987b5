#pragma once

#include <bitset>

#include "platform/db/transaction.h"

namespace pavex {

/// One bit for each column of a form.
using ColumnSet = std::bitset<64>;

/// A row of a DataStore and what it owes the table.
struct Row {
    Record values;
    Record stored;  ///< the values as the table holds them; kept only while the row is changed
    ColumnSet changed;
    Value id;  ///< the identity of the stored row, which no renumbering touches
    bool is_new = false;

    const Record& stored_values() const { return stored.empty() ? values : stored; }
};

}  // namespace pavex
