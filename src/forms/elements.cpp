/*
 * Builds the pieces that several forms share: column lists, the SELECT statements that go with
 * them, and the laid-out objects of grids, displays and printed sheets. The adding functions
 * append to the Form they are given, so the order of calls fixes the order of columns and of
 * drawing. Several of them also read what is already there, such as the band heights, which must
 * therefore be set first. Names and expressions that differ only by session are written as
 * patterns, into which of_session puts the digit.
 */
#include "forms/elements.h"

namespace pavex {

void add_group_columns(Form& form) {
    // Both xh and xm1 are keys, so a save also expects the stored row to hold their old values
    // still. For xm2 there is no such condition.
    form.columns.push_back({"xh", ColumnType::Number, 0, Storage::Key});
    form.columns.push_back({"xm1", ColumnType::Text, name_length, Storage::Key});
    form.columns.push_back({"xm2", ColumnType::Text, name_length, Storage::Written});
}

void add_session_columns(Form& form, const std::string& pattern, Storage storage) {
    // The whole pattern is compared, not its beginning. "kcmc#" gives kcmc1 to kcmc9 as texts of
    // 20 characters, "kc#" gives numbers with length 0, and another pattern gives texts of one
    // character.
    const ColumnType type = pattern == "kc#" ? ColumnType::Number : ColumnType::Text;
    const int text_length = pattern == "kcmc#" ? name_length : 1;
    for (const int session : sessions) {
        form.columns.push_back(
            {of_session(pattern, session), type, type == ColumnType::Text ? text_length : 0, storage});
    }
}

std::string select_columns(const Form& form, const std::string& order) {
    std::string names;
    // Every name brings a comma in front, and substr(1) drops the first. The form needs at least
    // one column, because substr(1) throws on an empty string.
    for (const Column& column : form.columns) names += "," + column.name;
    return "SELECT " + names.substr(1) + " FROM " + form.update_table + (order.empty() ? "" : " order by " + order);
}

std::string select_all_sessions(const Form& form) {
    std::string items;
    for (const Column& column : form.columns) {
        // The columns left out of the table still get a place in the statement, as in ",null as
        // kcmc1". DataStore matches values to columns by position, so dropping them would shift
        // all that follow.
        const bool is_stored = !column.name.starts_with("kcmc") && column.name != "cs";
        items += (is_stored ? "," : ",null as ") + column.name;
    }
    return "SELECT " + items.substr(1) + " FROM t_pavex ORDER BY t_pavex.xh ASC";
}

std::string select_session(int session, bool with_room_name) {
    const std::string placeholder = with_room_name ? ",xm1 as kcmc" : "";
    // The digit goes into every "#" of the statement: session 3 reads kc3 as kc where cq3='1' and
    // kc3>-1. That condition leaves out not_drawn (-1) but keeps no_room (0). The alias lets one
    // column name serve all sessions.
    return of_session("SELECT t_pavex.xh,t_pavex.xm1,xm2,kc# as kc" + placeholder +
                          " from t_pavex where cq#='1' and kc#>-1 order by xh",
                      session);
}

FormObject& add_grid_column(Form& form, const std::string& name, const QString& heading, int x, int width,
                            Align align) {
    // The "_t" suffix is what Form::heading looks for. The box takes its height from the header
    // band, so that height must be set before the first column is added.
    form.add_text(Band::Header, name + "_t", {x, 4, width, form.bands.header - 16}, heading, bold_centred);
    // The current row has its own pair of colours; otherwise odd rows take the get_dh pair and
    // even rows the get_sh pair. The result refers to the column, not to its heading.
    return form.add_column(
        name, {x, 4, width, 76},
        {.align = align,
         .colour = "if(currentrow()=getrow(),get_xzqj(),if(mod(getrow(),2)=1, get_dhqj() , get_shqj()))",
         .background = "if(currentrow()=getrow(),get_xzbj(),if(mod(getrow(),2)=1, get_dhbj() , get_shbj()))"});
}

void add_sort_hints(Form& form) {
    // Only headings that exist by now are reached, so this call belongs after the last column.
    for (FormObject& object : form.objects) {
        if (object.band == Band::Header) object.tooltip = "单击标题栏可以对列表进行排序";
    }
}

int session_column_x(int session) {
    // Session 3 begins at 1029 + 265 * 2 = 1559. With columns 251 wide, 14 units stay free between
    // neighbours.
    return 1029 + 265 * (session - 1);
}

void add_session_totals(Form& form, const std::string& label_name, const QString& label, int y, const std::string& name,
                        const std::string& expression, const Style& style) {
    form.add_text(Band::Summary, label_name, {663, y, 347, 76}, label, bold_right);
    for (const int session : sessions) {
        form.add_field(Band::Summary, of_session(name, session),
                       {session_column_x(session), y, session_column_width, 76}, of_session(expression, session),
                       style);
    }
}

void add_grid_count(Form& form, const QString& label, const std::string& column, int x, int width) {
    // The label ends 13 units before the count: for x = 200 it is 182 wide and runs from 5 to 187.
    form.add_text(Band::Summary, "t_1", {5, 8, x - 18, 76}, label, bold_right);
    form.add_field(Band::Summary, "compute_1", {x, 8, width, 76}, "count(" + column + " for all)", bold_left);
}

Form display_frame(const std::string& number_colour) {
    Form form{.bands = {.header = 88, .detail = 88, .summary = 124}};
    add_group_columns(form);
    form.add_text(Band::Header, "xh_t", {14, 0, 169, 76}, "组别", bold_centred);
    form.add_text(Band::Header, "xm1_t", {192, 0, 334, 76}, "监考员甲", bold_centred);
    form.add_text(Band::Header, "xm2_t", {535, 0, 334, 76}, "乙", bold_centred);
    // Each column repeats the x and width of its heading above, so the two have to be changed
    // together.
    add_display_column(form, "xh", 14, 169, {.align = Align::Centre, .colour = number_colour});
    add_display_column(form, "xm1", 192, 334, {});
    add_display_column(form, "xm2", 535, 334, {});
    form.add_text(Band::Summary, "t_1", {14, 24, 183, 76}, "组数:", bold_centred);
    form.add_field(Band::Summary, "compute_1", {210, 24, 334, 76}, "count(xm1 for all)", bold_left);
    return form;
}

FormObject& add_display_column(Form& form, const std::string& name, int x, int width, Style style) {
    // This replaces a background that the caller has set, while the caller's colour and alignment
    // stay.
    style.background = "if(mod(getrow(),2)=1, get_dhbj() , get_shbj())";
    return form.add_column(name, {x, 4, width, 76}, std::move(style));
}

void add_display_rules(Form& form, int header_rule_end, int summary_rule_end) {
    // The header rule starts at 14, so its end has to be turned into a width; the summary rule
    // starts at 0, where both are the same.
    form.add_line(Band::Header, {14, 84, header_rule_end - 14, 0}, 9);
    form.add_line(Band::Summary, {0, 4, summary_rule_end, 0}, 9);
}

void add_sheet_frame(Form& form, const QString& title, Box title_box, int exam_x, int site_x, Box page_number_box) {
    form.add_text(Band::Header, "t_1", title_box, title, {.align = Align::Centre, .points = 20});
    // The names' boxes are higher than their labels, to leave a long name two lines.
    form.add_text(Band::Header, "t_2", {exam_x, 212, 366, 76}, "考试名称：", bold_left);
    form.add_text(Band::Header, "ksmc", {416, 190, 1125, 120}, "考试名称", bold_left);
    form.add_text(Band::Header, "t_3", {site_x, 212, 389, 76}, "考点名称：", bold_left);
    form.add_text(Band::Header, "kdmc", {site_x + 366, 190, 1125, 120}, "考点名称", bold_left);
    // These are fields, not texts, so the time and the page numbers are worked out when shown, not
    // when the form is built.
    form.add_field(Band::Footer, "date_1", {37, 20, 1088, 88}, "'打印时间:'+today()+' '+now()");
    form.add_field(Band::Footer, "ym_1", page_number_box, "'第'+page()+'页,共 '+pagecount()+'页'",
                   {.align = Align::Right});
}

void add_sheet_rules(Form& form, int headings_top, int headings_bottom, const std::vector<int>& separators) {
    constexpr int pen_width = 5;
    // The first and last separators are taken as the table's edges, so the list must not be empty
    // and must run from left to right.
    const int left = separators.front();
    const int width = separators.back() - left;
    const int row_bottom = form.bands.detail - 4;
    form.add_line(Band::Header, {left, headings_top, width, 0}, pen_width);
    form.add_line(Band::Header, {left, headings_bottom, width, 0}, pen_width);
    form.add_line(Band::Detail, {left, row_bottom, width, 0}, pen_width);
    for (const int x : separators) {
        form.add_line(Band::Header, {x, headings_top, 0, headings_bottom - headings_top}, pen_width);
        // Each piece begins at the rule above it, so that the line runs down the page unbroken.
        const int gap = form.bands.header - headings_bottom;
        // A negative y reaches up out of the band. With a header of 500, headings_bottom 480 and a
        // detail band of 90, the gap is 20 and the line runs from -20 to 86. From the second row
        // on, the rule above lies 4 units over the band's top, so a gap of 4 or more meets it.
        form.add_line(Band::Detail, {x, -gap, 0, row_bottom + gap}, pen_width);
    }
}

}  // namespace pavex
