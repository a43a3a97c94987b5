#pragma once

#include "platform/ui/form_window.h"
#include "settings/editing_page.h"

namespace pavex {

/// Page kdkc: the site settings and the buttons that change the two passwords.
class SettingsPage : public EditingPage {
public:
    SettingsPage();

    /// Reads the settings row, after making the table hold exactly one. False if there is no row to be had.
    [[nodiscard]] bool read_settings_row();

    /// The settings as the form holds them, saved or not, in row 1.
    DataStore& settings() { return dw_1->rows(); }

private:
    FormWindow* dw_1;
};

}  // namespace pavex
