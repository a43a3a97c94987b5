#pragma once

#include "settings/editing_page.h"

namespace pavex {

/// Page by: the groups that are set aside as reserves in each session.
class ReservePage : public EditingPage {
public:
    ReservePage();

    GridWindow& grid() { return *dw_6; }

private:
    GridWindow* dw_6;
};

}  // namespace pavex
