#pragma once

namespace pavex {

/// Lets the forms' expressions call get_kc and the six functions that colour the rows.
void define_form_functions();

}  // namespace pavex
