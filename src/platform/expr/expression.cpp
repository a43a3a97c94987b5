/*
 * Turns expression text into nested closures by recursive descent. Precedence follows the chain
 * from conjunction() through comparison() and join() to operand(), which binds tightest; call()
 * goes back to conjunction() for its arguments. They consume rest_ from the front, and whole()
 * demands that nothing is left. Columns and functions are looked up once, while parsing; the
 * closures then take a Place and compute the value anew at each call.
 */
#include "platform/expr/expression.h"

#include <algorithm>
#include <cctype>

#include "platform/expr/functions.h"

namespace pavex {
namespace {

Expression constant(const Value& value) {
    return [value](const Place&) { return value; };
}

Expression joined(const Expression& left, const Expression& right) {
    return [left, right](const Place& place) {
        const Value head = left(place);
        const Value tail = right(place);
        return head.is_null() || tail.is_null() ? Value() : Value(head.text() + tail.text());
    };
}

Expression equal(const Expression& left, const Expression& right) {
    return [left, right](const Place& place) {
        const Value first = left(place);
        const Value second = right(place);
        return first.is_null() || second.is_null() ? Value() : Value(first == second ? 1 : 0);
    };
}

// Compares numbers only: a side without one gives null, even where equal() would compare the two
// values.
template <class Order>
Expression ordered(const Expression& left, const Expression& right, Order order) {
    return [left, right, order](const Place& place) {
        const auto first = left(place).number();
        const auto second = right(place).number();
        return first && second ? Value(order(*first, *second) ? 1 : 0) : Value();
    };
}

// Unlike a comparison this never gives null: a null side counts as false, and the right side is
// not evaluated once the left fails.
Expression both(const Expression& left, const Expression& right) {
    return [left, right](const Place& place) { return holds(left(place)) && holds(right(place)) ? 1 : 0; };
}

class Parser {
public:
    Parser(std::string_view text, const RowSource& rows) : text_(text), rest_(text), rows_(rows) {}

    Expression whole() {
        Expression expression = conjunction();
        skip_blanks();
        if (!rest_.empty()) fail();
        return expression;
    }

private:
    Expression conjunction() {
        Expression expression = comparison();
        while (take("and ")) expression = both(expression, comparison());
        return expression;
    }

    // Takes one comparison at most, so `a = b = c` stops at the second `=` and ends in fail().
    Expression comparison() {
        Expression left = join();
        if (take("=")) return equal(left, join());
        // Has to be tried before `>`, which would match too and leave `=` for operand() to fail
        // on.
        if (take(">=")) return ordered(left, join(), std::greater_equal());
        if (take(">")) return ordered(left, join(), std::greater());
        return left;
    }

    Expression join() {
        Expression expression = operand();
        while (take("+")) expression = joined(expression, operand());
        return expression;
    }

    Expression operand() {
        if (take("'")) {
            const std::string text = take_while([](unsigned char byte) { return byte != '\''; });
            expect("'");
            return constant(QString::fromStdString(text));
        }
        // The failed take() above has already skipped the blanks, which take_while() would not.
        const std::string word = take_while([](unsigned char byte) { return std::isalnum(byte) || byte == '_'; });
        if (word.empty()) fail();
        if (std::isdigit(word.front())) return constant(std::stoi(word));
        if (take("(")) return call(word);
        // Captures the row source itself, not `this`, since the parser is gone by the time the
        // expression is evaluated.
        return [&rows = rows_, column = rows_.column_index(word)](const Place& place) {
            return rows.value_at(place.row, column);
        };
    }

    Expression call(const std::string& name) {
        std::vector<Expression> arguments;
        // A `for all` behind an argument is accepted and has no effect: `sum(x for all)` equals
        // `sum(x)`.
        while (!take(")")) {
            if (!arguments.empty()) expect(",");
            arguments.push_back(conjunction());
            take("for all");
        }
        Expression expression = make_call(name, arguments, rows_);
        if (!expression) fail();
        return expression;
    }

    void skip_blanks() {
        while (rest_.starts_with(' ')) rest_.remove_prefix(1);
    }

    bool take(std::string_view token) {
        skip_blanks();
        if (!rest_.starts_with(token)) return false;
        rest_.remove_prefix(token.size());
        return true;
    }

    std::string take_while(bool (*belongs)(unsigned char)) {
        std::string taken(rest_.begin(), std::ranges::find_if_not(rest_, belongs));
        rest_.remove_prefix(taken.size());
        return taken;
    }

    void expect(std::string_view token) {
        if (!take(token)) fail();
    }

    [[noreturn]] void fail() const { qFatal("malformed expression: %s", std::string(text_).c_str()); }

    std::string_view text_;
    std::string_view rest_;
    const RowSource& rows_;
};

}  // namespace

Expression parse_expression(std::string_view text, const RowSource& rows) {
    return Parser(text, rows).whole();
}

}  // namespace pavex
