#pragma once

#include <vector>

#include "platform/expr/expression.h"

namespace pavex {

/// The call of a built-in or defined function; empty if there is none of that name for so many arguments.
Expression make_call(const std::string& name, const std::vector<Expression>& arguments, const RowSource& rows);

}  // namespace pavex
