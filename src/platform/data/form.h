#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace pavex {

/// A rectangle in layout units.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class ColumnType { Number, Text };

/// What a save does with a column. A key is written too, and must still hold its old value in the stored row.
enum class Storage { ReadOnly, Written, Key };

struct Column {
    std::string name;
    ColumnType type = ColumnType::Number;
    int length = 0;  ///< of a text, in characters
    Storage storage = Storage::ReadOnly;

    /// The value that a typed or imported text stands for, null for an empty one; none if it does not fit.
    std::optional<Value> parse(const QString& text) const;
};

/// Colours are red + 256 × green + 65536 × blue, or one of these.
enum SystemColour { WindowText = 33554432, Transparent = 536870912 };

enum class Align { Left, Centre, Right };

struct Style {
    Align align = Align::Left;
    int points = 12;
    bool bold = false;
    std::string colour = std::to_string(WindowText);       ///< an expression
    std::string background = std::to_string(Transparent);  ///< an expression
};

enum class Band { Header, Detail, Summary, Footer };
enum class Editor { None, Text, CheckBox };

/// The two values of a check box.
inline const Value ticked = QStringLiteral("1");
inline const Value unticked = QStringLiteral("0");

/// One thing that a form shows.
struct FormObject {
    enum class Kind { Text, Field, Line, GroupBox };

    Kind kind = Kind::Text;
    Band band = Band::Detail;
    std::string name{};
    Box box{};  ///< within the band; a line runs from its top left to its bottom right corner
    Style style{};
    QString text{};             ///< of a text or group box
    std::string expression{};   ///< of a field: a column's name, or what it computes
    std::string visible = "1";  ///< an expression
    QString tooltip{};
    Editor editor = Editor::None;
    int input_limit = 0;          ///< characters that can be typed, where that is not the column's length
    bool trailing_blank = false;  ///< keeps a right-aligned value one blank away from the edge
    int row_offset = 0;           ///< which of the rows that share a detail band it shows
    int pen_width = 0;            ///< of a line
};

struct BandHeights {
    int header = 0;
    int detail = 0;
    int summary = 0;
    int footer = 0;
};

struct Margins {
    int left = 110;
    int right = 110;
    int top = 96;
    int bottom = 96;
};

struct PrintSettings {
    Margins margins{};
    int columns = 1;  ///< newspaper columns on a page
    int column_width = 0;
    bool preview = false;  ///< whether the screen shows pages in place of one long list
};

/// The definition of a DataWindow: which rows it reads and writes, and how they are laid out.
struct Form {
    std::string select{};
    std::string update_table{};  ///< empty for a form that is never saved
    std::vector<Column> columns{};
    BandHeights bands{};
    int rows_per_detail = 1;
    PrintSettings print{};
    std::deque<FormObject> objects{};  ///< in drawing order, which is also the tab order

    FormObject& add_text(Band band, std::string name, Box box, QString text, Style style = {});
    FormObject& add_field(Band band, std::string name, Box box, std::string expression, Style style = {});
    /// A field of the detail band that shows a column and bears its name.
    FormObject& add_column(const std::string& name, Box box, Style style = {});
    void add_line(Band band, Box box, int pen_width);
    void add_group_box(std::string name, Box box, QString title);

    /// The object of that name, which must exist.
    const FormObject& object(std::string_view name) const;
    FormObject& object(std::string_view name);

    /// The text above a column, which is named after it with "_t" appended.
    const FormObject& heading(const std::string& column) const { return object(column + "_t"); }

    /// Where the rightmost object ends.
    int width() const;
};

}  // namespace pavex
