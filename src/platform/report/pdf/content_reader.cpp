#include "platform/report/pdf/content_reader.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QtEndian>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace pavex::pdf {
namespace {

/// A matrix of the form [a b 0 c d 0 e f 1], as PDF writes them; a point is a row on its left.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    /// This one first, then `then`.
    Matrix operator*(const Matrix& then) const {
        return {a * then.a + b * then.c, a * then.b + b * then.d,          c * then.a + d * then.c,
                c * then.b + d * then.d, e * then.a + f * then.c + then.e, e * then.b + f * then.d + then.f};
    }
};

/// Follows a page's content stream token by token and collects the glyphs that it shows, each with where it stands.
/// Glyphs inside a marked sequence that brings its own text are left out: Qt draws a synthesized bold a second time,
/// offset, inside a sequence with an empty text.
class ShownGlyphReader {
public:
    explicit ShownGlyphReader(PageText& page) : page_(page) {}

    void read() {
        static const std::string context = "page content";
        const auto input = std::make_shared<BufferInputSource>(context, page_.content.get());
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        for (;;) {
            QPDFTokenizer::Token token = tokenizer.readToken(input, context);
            const QPDFTokenizer::token_type_e type = token.getType();
            if (type == QPDFTokenizer::tt_eof) return;
            if (type == QPDFTokenizer::tt_bad) throw std::runtime_error(token.getErrorMessage());
            if (type != QPDFTokenizer::tt_word) {
                take_operand(std::move(token));
                continue;
            }
            const std::size_t end = static_cast<std::size_t>(input->tell());
            operate(token.getValue(), end);
            operands_start_ = end;
            // An inline image's data is no token.
            if (token.getValue() == "ID") tokenizer.expectInlineImage(input);
        }
    }

private:
    /// Only names, strings, numbers and the start of a dictionary say something to the operations below; of the
    /// others, only their number counts.
    void take_operand(QPDFTokenizer::Token&& operand) {
        const QPDFTokenizer::token_type_e type = operand.getType();
        const bool is_second = operand_count_++ == 1;
        if (type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real) {
            numbers_.push_back(number_of(operand.getValue()));
            if (in_array_) operands_.push_back(std::move(operand));
            return;
        }
        if (type == QPDFTokenizer::tt_array_open) in_array_ = true;
        if (type == QPDFTokenizer::tt_array_close) in_array_ = false;
        if (type != QPDFTokenizer::tt_name && type != QPDFTokenizer::tt_string && type != QPDFTokenizer::tt_dict_open) {
            return;
        }
        if (is_second && type == QPDFTokenizer::tt_name) second_name_ = operands_.size();
        operands_.push_back(std::move(operand));
    }

    /// The `count` numbers before the operator, or none where it has other than those.
    bool has_numbers(std::size_t count) const { return numbers_.size() == count; }
    Matrix matrix_of_numbers() const {
        return {numbers_[0], numbers_[1], numbers_[2], numbers_[3], numbers_[4], numbers_[5]};
    }

    void move_line(double x, double y) {
        line_ = Matrix{1, 0, 0, 1, x, y} * line_;
        text_ = line_;
    }

    /// An operator of up to three characters as one number, to be told apart at once.
    static constexpr std::uint32_t key_of(const char* operation) {
        std::uint32_t key = 0;
        for (; *operation; ++operation) key = key << 8 | static_cast<unsigned char>(*operation);
        return key;
    }

    void operate(const std::string& operation, std::size_t end) {
        const std::uint32_t key = operation.size() <= 3 ? key_of(operation.c_str()) : 0;
        switch (key) {
            case key_of("Tf"): {
                const auto name = find_operand(QPDFTokenizer::tt_name);
                const auto font =
                    name != operands_.end() ? page_.font_numbers.find(name->getValue()) : page_.font_numbers.end();
                state_.font = font != page_.font_numbers.end() ? font->second : ShownRun::unknown_font;
                if (!numbers_.empty()) state_.size = numbers_.back();
                end_run();
                break;
            }
            case key_of("BT"):
                text_ = line_ = Matrix{};
                ++text_objects_;
                end_run();
                break;
            case key_of("ET"): end_run(); break;
            case key_of("\""):
                // Word spacing applies to codes of one byte only.
                if (has_numbers(2)) state_.character_spacing = numbers_[1];
                [[fallthrough]];
            case key_of("'"): move_line(0, -state_.leading); [[fallthrough]];
            case key_of("Tj"):
            case key_of("TJ"): show_operands(key == key_of("TJ"), end); break;
            case key_of("Td"):
                if (has_numbers(2)) move_line(numbers_[0], numbers_[1]);
                break;
            case key_of("TD"):
                if (!has_numbers(2)) break;
                state_.leading = -numbers_[1];
                move_line(numbers_[0], numbers_[1]);
                break;
            case key_of("T*"): move_line(0, -state_.leading); break;
            case key_of("Tm"):
                if (has_numbers(6)) text_ = line_ = matrix_of_numbers();
                break;
            case key_of("TL"):
                if (has_numbers(1)) state_.leading = numbers_[0];
                break;
            case key_of("Tc"):
                if (has_numbers(1)) state_.character_spacing = numbers_[0];
                break;
            case key_of("Tz"):
                if (has_numbers(1)) state_.scale = numbers_[0] / 100;
                break;
            case key_of("Ts"):
                if (has_numbers(1)) state_.rise = numbers_[0];
                break;
            case key_of("cm"):
                if (has_numbers(6)) state_.space = matrix_of_numbers() * state_.space;
                break;
            case key_of("q"): saved_states_.push_back(state_); break;
            case key_of("Q"):
                if (saved_states_.empty()) break;
                state_ = saved_states_.back();
                saved_states_.pop_back();
                end_run();
                break;
            case key_of("BMC"): replaced_.push_back(false); break;
            case key_of("BDC"): replaced_.push_back(brings_own_text()); break;
            case key_of("EMC"):
                if (!replaced_.empty()) replaced_.pop_back();
                break;
            default: break;
        }
        operands_.clear();
        numbers_.clear();
        in_array_ = false;
        operand_count_ = 0;
        second_name_ = no_operand;
    }

    /// Shows the strings among the operands; of an array, its numbers move the glyphs after them back.
    void show_operands(bool is_array, std::size_t end) {
        const std::size_t first = shown_codes_;
        for (const QPDFTokenizer::Token& operand : operands_) {
            if (operand.getType() == QPDFTokenizer::tt_string) {
                show(operand.getValue());
            } else if (is_array && operand.getType() != QPDFTokenizer::tt_name) {
                const double shift = -number_of(operand.getValue()) / 1000 * state_.size * state_.scale;
                text_ = Matrix{1, 0, 0, 1, shift, 0} * text_;
            }
        }
        if (page_.own_texts && shown_codes_ > first) {
            page_.operations.push_back({operands_start_, end, first, shown_codes_ - first, text_objects_});
        }
    }

    static double number_of(const std::string& text) {
        double number = 0;
        const char* start = text.data();
        if (!text.empty() && *start == '+') ++start;
        std::from_chars(start, text.data() + text.size(), number);
        return number;
    }

    std::vector<QPDFTokenizer::Token>::const_iterator find_operand(QPDFTokenizer::token_type_e type) const {
        return std::find_if(operands_.begin(), operands_.end(),
                            [type](const QPDFTokenizer::Token& operand) { return operand.getType() == type; });
    }

    /// A sequence's properties are written out after its tag or named, second, in the page's resources.
    bool brings_own_text() const {
        if (find_operand(QPDFTokenizer::tt_dict_open) != operands_.end()) {
            return std::any_of(operands_.begin(), operands_.end(), [](const QPDFTokenizer::Token& operand) {
                return operand.getType() == QPDFTokenizer::tt_name && operand.getValue() == "/ActualText";
            });
        }
        return second_name_ != no_operand && page_.own_text_properties.count(operands_[second_name_].getValue()) > 0;
    }

    /// Qt writes each piece of a line that one font draws as a text object of its own.
    void end_run() { is_in_run_ = false; }

    void show(const std::string& codes) {
        if (std::find(replaced_.begin(), replaced_.end(), true) != replaced_.end() || codes.empty()) return;
        // Content to be marked needs only the number of each code.
        if (page_.own_texts) {
            shown_codes_ += codes.size() / 2;
            return;
        }
        if (!is_in_run_) {
            page_.runs.push_back({state_.font, shown_codes_, {}, {}});
            is_in_run_ = true;
        }
        PageText::Run& run = page_.runs.back();
        // A run that shows codes of any other size can't be told glyph by glyph.
        if (state_.font == ShownRun::unknown_font || codes.size() % 2 != 0) run.font = ShownRun::unknown_font;
        const CodeWidths* const widths =
            state_.font != ShownRun::unknown_font ? page_.widths[static_cast<std::size_t>(state_.font)].get() : nullptr;
        for (std::size_t at = 0; at + 1 < codes.size(); at += 2) {
            const int code = qFromBigEndian<quint16>(codes.data() + at);
            const Matrix place = Matrix{1, 0, 0, 1, 0, state_.rise} * text_ * state_.space;
            run.codes.push_back(code);
            run.places.push_back(place.e);
            run.places.push_back(place.f);
            ++shown_codes_;
            const double width = widths ? widths->of(code) : 1000;
            text_ =
                Matrix{1, 0, 0, 1, (width / 1000 * state_.size + state_.character_spacing) * state_.scale, 0} * text_;
        }
    }

    static constexpr auto no_operand = static_cast<std::size_t>(-1);

    PageText& page_;
    std::size_t text_objects_ = 0;  ///< begun so far
    bool is_in_run_ = false;
    std::vector<QPDFTokenizer::Token> operands_;
    std::vector<double> numbers_;
    bool in_array_ = false;
    std::size_t operand_count_ = 0;
    std::size_t second_name_ = no_operand;  ///< where among `operands_` the second operand is, if it is a name
    std::size_t operands_start_ = 0;        ///< where the operands of the operation at hand begin
    std::vector<bool> replaced_;
    std::size_t shown_codes_ = 0;

    /// What of the graphics state tells which glyph a code shows and where it stands: `q` saves all of it, `Q` puts
    /// it back.
    struct State {
        Matrix space;  ///< from user space to the page's default space
        int font = ShownRun::unknown_font;
        double size = 0;
        double character_spacing = 0;
        double scale = 1;
        double leading = 0;
        double rise = 0;
    };
    State state_;
    std::vector<State> saved_states_;
    // Within a text object only.
    Matrix text_;
    Matrix line_;
};

}  // namespace

void read_shown_glyphs(PageText& page) {
    ShownGlyphReader(page).read();
}

}  // namespace pavex::pdf
