/*
 * Supplies the closures behind calls in expressions. make_call() picks one by name and argument
 * count, trying functions registered through define_function() before the built-in ones; the
 * parser treats an empty result as malformed. Arguments arrive as unevaluated closures, which lets
 * a total run its argument at every row.
 */
#include "platform/expr/functions.h"

#include <QDateTime>
#include <map>

namespace pavex {
namespace {

// Made at first use, so define_function() can also be called while other statics are being
// initialised.
std::map<std::string, std::function<Value(const Value&)>>& defined_functions() {
    static std::map<std::string, std::function<Value(const Value&)>> functions;
    return functions;
}

Expression without_arguments(const std::string& name) {
    if (name == "getrow") return [](const Place& place) { return place.row; };
    if (name == "currentrow") return [](const Place& place) { return place.current_row; };
    if (name == "page") return [](const Place& place) { return place.page; };
    if (name == "pagecount") return [](const Place& place) { return place.page_count; };
    if (name == "today") return [](const Place&) { return QDate::currentDate().toString(Qt::ISODate); };
    if (name == "now") return [](const Place&) { return QTime::currentTime().toString(Qt::ISODate); };
    return {};
}

/// Adds up what each row's value contributes.
Expression total(const Expression& term, const RowSource& rows, int (*share)(const Value&)) {
    // `place` is a copy, so moving its row leaves the caller's alone. For values 3, null and 4,
    // `sum` gives 7 and `count` 2; with no rows both give 0.
    return [term, &rows, share](Place place) {
        int sum = 0;
        for (place.row = rows.row_count(); place.row >= 1; --place.row) sum += share(term(place));
        return sum;
    };
}

Expression remainder(const Expression& dividend, const Expression& divisor) {
    return [dividend, divisor](const Place& place) {
        const auto left = dividend(place).number();
        const auto right = divisor(place).number();
        // An empty optional is not greater than 0, so a null, zero or negative divisor gives null
        // and never reaches `%`.
        return left && right > 0 ? Value(*left % *right) : Value();
    };
}

}  // namespace

void define_function(const std::string& name, std::function<Value(const Value&)> function) {
    defined_functions()[name] = std::move(function);
}

Expression make_call(const std::string& name, const std::vector<Expression>& arguments, const RowSource& rows) {
    const std::size_t count = arguments.size();
    if (const auto defined = defined_functions().find(name); defined != defined_functions().end() && count <= 1) {
        // Keeps a copy of the function, so a later define_function() does not alter expressions
        // already parsed.
        return [function = defined->second, arguments](const Place& place) {
            return function(arguments.empty() ? Value() : arguments[0](place));
        };
    }
    if (count == 0) return without_arguments(name);
    if (name == "count" && count == 1) {
        return total(arguments[0], rows, [](const Value& value) { return value.is_null() ? 0 : 1; });
    }
    if (name == "sum" && count == 1) {
        return total(arguments[0], rows, [](const Value& value) { return value.number().value_or(0); });
    }
    if (name == "mod" && count == 2) return remainder(arguments[0], arguments[1]);
    if (name == "if" && count == 3) {
        // Only the chosen branch is evaluated; a null condition takes the third argument.
        return [arguments](const Place& place) { return arguments[holds(arguments[0](place)) ? 1 : 2](place); };
    }
    return {};
}

}  // namespace pavex
