/*
 * Converts typed text to column values, and builds and searches a form's list of objects. Fields,
 * columns and group boxes start out as texts and then get their own kind. The references returned
 * stay valid while more objects are appended, because the list is a deque.
 */
#include "platform/data/form.h"

#include <algorithm>

namespace pavex {

std::optional<Value> Column::parse(const QString& text) const {
    if (text.trimmed().isEmpty()) return Value();
    // The length is checked, and the text kept, with any blanks around it.
    if (type == ColumnType::Text) return character_count(text) <= length ? std::optional<Value>(text) : std::nullopt;

    // A Chinese input method may be set to type full-width digits.
    bool is_number = false;
    // The normalization turns "１２" into "12". Digits too large for an int fail as letters do.
    const int number = text.normalized(QString::NormalizationForm_KC).toInt(&is_number);
    return is_number ? std::optional<Value>(number) : std::nullopt;
}

FormObject& Form::add_text(Band band, std::string name, Box box, QString text, Style style) {
    return objects.emplace_back(FormObject{
        .band = band, .name = std::move(name), .box = box, .style = std::move(style), .text = std::move(text)});
}

FormObject& Form::add_field(Band band, std::string name, Box box, std::string expression, Style style) {
    FormObject& field = add_text(band, std::move(name), box, {}, std::move(style));
    field.kind = FormObject::Kind::Field;
    field.expression = std::move(expression);
    return field;
}

FormObject& Form::add_column(const std::string& name, Box box, Style style) {
    return add_field(Band::Detail, name, box, name, std::move(style));
}

void Form::add_line(Band band, Box box, int pen_width) {
    objects.push_back({.kind = FormObject::Kind::Line, .band = band, .box = box, .pen_width = pen_width});
}

void Form::add_group_box(std::string name, Box box, QString title) {
    add_text(Band::Detail, std::move(name), box, std::move(title)).kind = FormObject::Kind::GroupBox;
}

const FormObject& Form::object(std::string_view name) const {
    // The first match wins, so a repeated name hides the later object.
    const auto found = std::ranges::find(objects, name, &FormObject::name);
    if (found == objects.end()) qFatal("the form has no object %s", std::string(name).c_str());
    return *found;
}

FormObject& Form::object(std::string_view name) {
    // Casting const away is allowed because this overload runs only on a form that is not const.
    return const_cast<FormObject&>(std::as_const(*this).object(name));
}

int Form::width() const {
    // A form without objects has width 0.
    int right = 0;
    for (const FormObject& each : objects) right = std::max(right, each.box.x + each.box.width);
    return right;
}

}  // namespace pavex
