#include "state/form_functions.h"

#include "state/globals.h"

namespace pavex {
namespace {

constexpr int black = 0;
constexpr int white = 16777215;
constexpr int blue = 16711680;
constexpr int light_grey = 14474460;

void define_colour(const std::string& name, int colour) {
    define_function(name, [colour](const Value&) { return colour; });
}

}  // namespace

void define_form_functions() {
    define_function("get_kc", [](const Value& session) {
        const auto rooms = get_kc(session.number().value_or(0));
        return rooms ? Value(*rooms) : Value();
    });

    // Background (bj) and text (qj) of the current (xz), odd (dh) and even (sh) rows.
    define_colour("get_xzbj", blue);
    define_colour("get_xzqj", white);
    define_colour("get_dhbj", white);
    define_colour("get_dhqj", black);
    define_colour("get_shbj", light_grey);
    define_colour("get_shqj", black);
}

}  // namespace pavex
