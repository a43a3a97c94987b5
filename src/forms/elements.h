#pragma once

#include "forms/forms.h"

// What several forms have in common.

namespace pavex {

inline const std::string red = "255";
inline const std::string blue = "16711680";

inline const Style bold_left{.bold = true};
inline const Style bold_centred{.align = Align::Centre, .bold = true};
inline const Style bold_centred_red{.align = Align::Centre, .bold = true, .colour = red};
inline const Style bold_right{.align = Align::Right, .bold = true};

/// The length of an invigilator's or a room's name.
constexpr int name_length = 20;

/// Adds the group number and the two invigilators to the columns.
void add_group_columns(Form& form);
/// Adds a column for each of the nine sessions: a number for "kc#", a name for "kcmc#", else a mark.
void add_session_columns(Form& form, const std::string& pattern, Storage storage);
/// The statement that reads a form's columns from its update table.
std::string select_columns(const Form& form, const std::string& order = "");

/// The statement for all groups. A column that the table lacks is read as null, to be filled by the program.
std::string select_all_sessions(const Form& form);
/// The statement for the groups that take part in a session and have a result in it.
std::string select_session(int session, bool with_room_name);

/// Adds a column to a grid, in the colours of its row, under its heading.
FormObject& add_grid_column(Form& form, const std::string& name, const QString& heading, int x, int width, Align align);
/// Gives every heading the tooltip that tells of sorting.
void add_sort_hints(Form& form);
/// Where a session's column begins in the roster and reserve grids.
int session_column_x(int session);
/// Adds a summary line to one of those grids: a label, and under each session a field of its own expression.
void add_session_totals(Form& form, const std::string& label_name, const QString& label, int y, const std::string& name,
                        const std::string& expression, const Style& style);
/// Adds the first summary line's count to a grid whose second column begins at x.
void add_grid_count(Form& form, const QString& label, const std::string& column, int x, int width);

/// A display without its sessions' columns: the groups, and their count below them.
Form display_frame(const std::string& number_colour);
FormObject& add_display_column(Form& form, const std::string& name, int x, int width, Style style);
void add_display_rules(Form& form, int header_rule_end, int summary_rule_end);

inline const Style sheet_number{.align = Align::Centre, .points = 16};

/// Adds what both printed sheets have: the title, the exam and site names, the print time and the page number.
void add_sheet_frame(Form& form, const QString& title, Box title_box, int exam_x, int site_x, Box page_number_box);
/// Rules a sheet's table: above and below the headings, under every line, and down each of the separators.
void add_sheet_rules(Form& form, int headings_top, int headings_bottom, const std::vector<int>& separators);

}  // namespace pavex
