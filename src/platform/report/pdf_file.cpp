#include "platform/report/pdf_file.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/system/memory_held_back.h"

namespace pavex {
namespace {

/// A place where a page's content shows glyphs: the operation with its operands, as bytes of the content.
struct ShowOperation {
    std::size_t start;  ///< where its operands begin
    std::size_t end;    ///< just after the operator
    std::size_t first;  ///< the number of its first code among those of the page
    std::size_t count;
};

/// A page's content and what reading it needs of the page's resources, looked up beforehand: qpdf's objects may be
/// used only on the thread that opened the file. Once read, it holds the glyphs that the page shows.
struct PageText {
    std::shared_ptr<Buffer> content;
    std::vector<QPDFObjGen> fonts;  ///< those of the page's fonts that have two bytes to a glyph
    std::vector<std::shared_ptr<const CodeWidths>> widths;  ///< of each of `fonts`
    std::map<std::string, int> font_numbers;                ///< by resource name, the number of the font among `fonts`
    std::set<std::string> own_text_properties;  ///< the names of the marked-content properties that bring their text

    /// A text object that the page shows, its font counted among `fonts`.
    struct Run {
        int font;
        std::size_t first;
        std::vector<int> codes;
        std::vector<double> places;
    };
    std::vector<Run> runs;
    bool is_deflated = false;               ///< whether `content` is still to be inflated
    std::vector<ShowOperation> operations;  ///< noted only where asked for
    bool notes_operations = false;
    std::exception_ptr failure;  ///< why the content could not be read
    bool is_read = false;
};

/// The widths of the codes of a font with two bytes to a glyph, as its descendant font gives them.
CodeWidths widths_of(QPDFObjectHandle font);

/// The content of `page`, and what reading it needs of the page's resources. `widths` keeps the widths of each font
/// once looked up.
std::unique_ptr<PageText> page_text_of(QPDFPageObjectHelper& page,
                                       std::map<QPDFObjGen, std::shared_ptr<const CodeWidths>>& widths) {
    auto text = std::make_unique<PageText>();
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    // Content that is only deflated, as Qt writes it, is inflated where the page is read.
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    QPDFObjectHandle filter = contents.isStream() ? contents.getDict().getKey("/Filter") : QPDFObjectHandle();
    if (contents.isStream() && filter.isNameAndEquals("/FlateDecode") && !contents.getDict().hasKey("/DecodeParms")) {
        text->content = contents.getRawStreamData();
        text->is_deflated = true;
    } else {
        Pl_Buffer content("page content");
        page.pipeContents(&content);
        text->content = content.getBufferSharedPointer();
    }
    if (!resources.isDictionary()) return text;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary()) {
        for (const std::string& name : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(name);
            // Qt embeds every font with two bytes to a glyph.
            if (!font.isDictionary() || !font.getKey("/Encoding").isNameAndEquals("/Identity-H")) continue;
            text->font_numbers.emplace(name, static_cast<int>(text->fonts.size()));
            text->fonts.push_back(font.getObjGen());
            std::shared_ptr<const CodeWidths>& known = widths[font.getObjGen()];
            if (!known) known = std::make_shared<const CodeWidths>(widths_of(font));
            text->widths.push_back(known);
        }
    }
    QPDFObjectHandle properties = resources.getKey("/Properties");
    if (properties.isDictionary()) {
        for (const std::string& name : properties.getKeys()) {
            QPDFObjectHandle property = properties.getKey(name);
            if (property.isDictionary() && property.hasKey("/ActualText")) text->own_text_properties.insert(name);
        }
    }
    return text;
}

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
                font_ = font != page_.font_numbers.end() ? font->second : ShownRun::unknown_font;
                if (!numbers_.empty()) size_ = numbers_.back();
                end_run();
                break;
            }
            case key_of("BT"):
                text_ = line_ = Matrix{};
                end_run();
                break;
            case key_of("ET"): end_run(); break;
            case key_of("\""):
                // Word spacing applies to codes of one byte only.
                if (has_numbers(2)) character_spacing_ = numbers_[1];
                [[fallthrough]];
            case key_of("'"): move_line(0, -leading_); [[fallthrough]];
            case key_of("Tj"):
            case key_of("TJ"): show_operands(key == key_of("TJ"), end); break;
            case key_of("Td"):
                if (has_numbers(2)) move_line(numbers_[0], numbers_[1]);
                break;
            case key_of("TD"):
                if (!has_numbers(2)) break;
                leading_ = -numbers_[1];
                move_line(numbers_[0], numbers_[1]);
                break;
            case key_of("T*"): move_line(0, -leading_); break;
            case key_of("Tm"):
                if (has_numbers(6)) text_ = line_ = matrix_of_numbers();
                break;
            case key_of("TL"):
                if (has_numbers(1)) leading_ = numbers_[0];
                break;
            case key_of("Tc"):
                if (has_numbers(1)) character_spacing_ = numbers_[0];
                break;
            case key_of("Tz"):
                if (has_numbers(1)) scale_ = numbers_[0] / 100;
                break;
            case key_of("Ts"):
                if (has_numbers(1)) rise_ = numbers_[0];
                break;
            case key_of("cm"):
                if (has_numbers(6)) space_ = matrix_of_numbers() * space_;
                break;
            case key_of("q"): saved_spaces_.push_back(space_); break;
            case key_of("Q"):
                if (saved_spaces_.empty()) break;
                space_ = saved_spaces_.back();
                saved_spaces_.pop_back();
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
                const double shift = -number_of(operand.getValue()) / 1000 * size_ * scale_;
                text_ = Matrix{1, 0, 0, 1, shift, 0} * text_;
            }
        }
        if (page_.notes_operations && shown_codes_ > first) {
            page_.operations.push_back({operands_start_, end, first, shown_codes_ - first});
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
        if (!is_in_run_) {
            page_.runs.push_back({font_, shown_codes_, {}, {}});
            is_in_run_ = true;
        }
        PageText::Run& run = page_.runs.back();
        // A run that shows codes of any other size can't be told glyph by glyph.
        if (font_ == ShownRun::unknown_font || codes.size() % 2 != 0) run.font = ShownRun::unknown_font;
        const CodeWidths* const widths =
            font_ != ShownRun::unknown_font ? page_.widths[static_cast<std::size_t>(font_)].get() : nullptr;
        for (std::size_t at = 0; at + 1 < codes.size(); at += 2) {
            const int code = qFromBigEndian<quint16>(codes.data() + at);
            const Matrix place = Matrix{1, 0, 0, 1, 0, rise_} * text_ * space_;
            run.codes.push_back(code);
            run.places.push_back(place.e);
            run.places.push_back(place.f);
            ++shown_codes_;
            const double width = widths ? widths->of(code) : 1000;
            text_ = Matrix{1, 0, 0, 1, (width / 1000 * size_ + character_spacing_) * scale_, 0} * text_;
        }
    }

    static constexpr auto no_operand = static_cast<std::size_t>(-1);

    PageText& page_;
    int font_ = ShownRun::unknown_font;
    bool is_in_run_ = false;
    std::vector<QPDFTokenizer::Token> operands_;
    std::vector<double> numbers_;
    bool in_array_ = false;
    std::size_t operand_count_ = 0;
    std::size_t second_name_ = no_operand;  ///< where among `operands_` the second operand is, if it is a name
    std::size_t operands_start_ = 0;        ///< where the operands of the operation at hand begin
    std::vector<bool> replaced_;
    std::size_t shown_codes_ = 0;

    // The state of the graphics and the text that tells where a glyph stands.
    Matrix space_;  ///< from user space to the page's default space
    std::vector<Matrix> saved_spaces_;
    Matrix text_;
    Matrix line_;
    double size_ = 0;
    double character_spacing_ = 0;
    double scale_ = 1;
    double leading_ = 0;
    double rise_ = 0;
};

/// Puts a page's deflated content in the place of its content, inflated.
void inflate(PageText& page) {
    Pl_Buffer inflated("page content");
    Pl_Flate flate("page content", &inflated, Pl_Flate::a_inflate);
    flate.write(page.content->getBuffer(), page.content->getSize());
    flate.finish();
    page.content = inflated.getBufferSharedPointer();
    page.is_deflated = false;
}

/// Reads pages on threads of their own, while the calling thread gets the next pages ready and takes in those that
/// have been read, in the order in which it gave them.
class PageReaders {
public:
    explicit PageReaders(std::size_t most_threads) : most_threads_(most_threads) {}
    PageReaders(const PageReaders&) = delete;
    PageReaders& operator=(const PageReaders&) = delete;
    ~PageReaders() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            is_ending_ = true;
        }
        waiting_page_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    /// How many pages have been given and not yet taken back.
    std::size_t pending() const { return pages_.size(); }

    void give(std::unique_ptr<PageText> page) {
        if (threads_.size() < most_threads_ && threads_.size() <= pages_.size()) {
            try {
                threads_.emplace_back(&PageReaders::read_pages, this);
            } catch (const std::system_error&) {
                // The pages are read on the threads there are.
                if (threads_.empty()) throw;
            }
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Owned before a reader can see it: where there is no memory to note it as waiting, it is let go again.
            pages_.push_back(std::move(page));
            try {
                waiting_.push_back(pages_.back().get());
            } catch (...) {
                pages_.pop_back();
                throw;
            }
        }
        waiting_page_.notify_one();
    }

    /// The page given first of those not yet taken, once it has been read.
    std::unique_ptr<PageText> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        read_page_.wait(lock, [this] { return pages_.front()->is_read; });
        std::unique_ptr<PageText> page = std::move(pages_.front());
        pages_.pop_front();
        return page;
    }

private:
    void read_pages() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            waiting_page_.wait(lock, [this] { return is_ending_ || !waiting_.empty(); });
            if (is_ending_) return;
            PageText& page = *waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            try {
                if (page.is_deflated) inflate(page);
                ShownGlyphReader(page).read();
            } catch (...) {
                page.failure = std::current_exception();
            }
            page.content.reset();
            lock.lock();
            page.is_read = true;
            read_page_.notify_one();
        }
    }

    const std::size_t most_threads_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable waiting_page_;
    std::condition_variable read_page_;
    std::deque<std::unique_ptr<PageText>> pages_;  ///< given and not yet taken, in the order given
    std::deque<PageText*> waiting_;                ///< not yet being read
    bool is_ending_ = false;
};

CodeWidths widths_of(QPDFObjectHandle font) {
    CodeWidths widths;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1) return widths;
    QPDFObjectHandle descendant = descendants.getArrayItem(0);
    if (!descendant.isDictionary()) return widths;
    QPDFObjectHandle common = descendant.getKey("/DW");
    if (common.isNumber()) widths.common = common.getNumericValue();
    QPDFObjectHandle list = descendant.getKey("/W");
    const int size = list.isArray() ? list.getArrayNItems() : 0;
    for (int at = 0; at + 1 < size;) {
        QPDFObjectHandle first = list.getArrayItem(at);
        QPDFObjectHandle next = list.getArrayItem(at + 1);
        if (!first.isInteger()) break;
        const long long code = first.getIntValue();
        if (next.isArray()) {
            // c [w1 w2 ...]
            for (int item = 0; item < next.getArrayNItems() && code + item <= 0xFFFF; ++item) {
                QPDFObjectHandle width = next.getArrayItem(item);
                if (width.isNumber()) widths.listed[static_cast<int>(code + item)] = width.getNumericValue();
            }
            at += 2;
        } else if (at + 2 < size && next.isInteger() && list.getArrayItem(at + 2).isNumber()) {
            // c_first c_last w
            const double width = list.getArrayItem(at + 2).getNumericValue();
            for (long long item = std::max(0LL, code); item <= std::min(0xFFFFLL, next.getIntValue()); ++item) {
                widths.listed[static_cast<int>(item)] = width;
            }
            at += 3;
        } else {
            break;
        }
    }
    return widths;
}

/// Gives `mend` what `page` shows, numbering the fonts by where they are first shown.
std::string data_of(QPDFObjectHandle stream);

/// The text that the ToUnicode map of `font` gives each code; none where it has none, or one that can't be read.
std::map<int, QString> own_texts_of(QPDFObjectHandle font) {
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    if (!map.isStream()) return {};
    try {
        return read_to_unicode(data_of(map));
    } catch (const std::runtime_error&) {
        return {};
    }
}

/// Gives `mend` what the page numbered `number` shows, numbering the fonts by where they are first shown.
void take_in(QPDF& file, PageText& page, int number, std::map<QPDFObjGen, int>& font_numbers, ToUnicodeMender& mend) {
    if (page.failure) std::rethrow_exception(page.failure);
    std::vector<int> numbers(page.fonts.size(), ShownRun::unknown_font);
    ShownRun shown;
    shown.page = number;
    for (PageText::Run& run : page.runs) {
        shown.font = run.font;
        if (run.font != ShownRun::unknown_font) {
            int& font = numbers[static_cast<std::size_t>(run.font)];
            if (font == ShownRun::unknown_font) {
                const QPDFObjGen id = page.fonts[static_cast<std::size_t>(run.font)];
                const auto [found, is_new] = font_numbers.try_emplace(id, static_cast<int>(font_numbers.size()));
                font = found->second;
                if (is_new) mend.take_font(font, own_texts_of(file.getObjectByObjGen(id)));
            }
            shown.font = font;
        }
        shown.first = run.first;
        // The page's runs are let go of once taken in.
        shown.codes = std::move(run.codes);
        shown.places = std::move(run.places);
        mend.take_run(shown);
    }
}

/// Calls `each` for every page below `node` in the page tree, in their order, each page read only as it comes; stops
/// where `each` says false.
bool for_each_page(QPDFObjectHandle node, const std::function<bool(const QPDFObjectHandle&)>& each, int depth = 0) {
    if (depth > 64) throw std::runtime_error("the page tree is too deep");
    if (!node.isDictionary() || !node.getKey("/Type").isNameAndEquals("/Pages")) return each(node);
    QPDFObjectHandle kids = node.getKey("/Kids");
    for (int at = 0; at < kids.getArrayNItems(); ++at) {
        if (!for_each_page(kids.getArrayItem(at), each, depth + 1)) return false;
    }
    return true;
}

/// The one content stream of a page, which a new content may replace; a null object where the page has none, or
/// several.
QPDFObjectHandle content_stream_of(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1) contents = contents.getArrayItem(0);
    return contents.isStream() && contents.isIndirect() ? contents : QPDFObjectHandle::newNull();
}

/// Lets qpdf drop what it holds of a page whose content has been taken out: the page, its own resources and
/// annotations. Of a long file, it would otherwise keep every page in memory. The fonts stay, and the content stream,
/// which holds no data until it is read.
void forget_page(QPDF& file, QPDFObjectHandle page) {
    for (const QPDFObjectHandle& object : {page, page.getKey("/Resources"), page.getKey("/Annots")}) {
        if (object.isInitialized() && object.isIndirect()) {
            file.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
        }
    }
}

/// What reading the pages keeps of them: the fonts that they show, by number, and each page's content stream.
struct ReadPages {
    std::map<QPDFObjGen, int> font_numbers;
    std::vector<QPDFObjectHandle> contents;
    std::vector<std::set<std::string>> own_text_properties;
};

/// Gives `mend` what the pages of `file` show. The pages are read a few dozen at a time, and let go of once read.
ReadPages read_shown_text(QPDF& file, ToUnicodeMender& mend) {
    ReadPages read;
    std::map<QPDFObjGen, std::shared_ptr<const CodeWidths>> widths;
    PageReaders readers(std::max(1U, std::thread::hardware_concurrency()));
    constexpr std::size_t most_pending = 32;
    int taken = 0;
    std::exception_ptr unprepared;
    for_each_page(file.getRoot().getKey("/Pages"), [&](const QPDFObjectHandle& page_object) {
        if (readers.pending() == most_pending) take_in(file, *readers.take(), taken++, read.font_numbers, mend);
        try {
            QPDFPageObjectHelper page(page_object);
            read.contents.push_back(content_stream_of(page_object));
            std::unique_ptr<PageText> text = page_text_of(page, widths);
            read.own_text_properties.push_back(text->own_text_properties);
            readers.give(std::move(text));
            forget_page(file, page_object);
            return true;
        } catch (...) {
            // The pages before it may have failed first.
            unprepared = std::current_exception();
            return false;
        }
    });
    while (readers.pending() > 0) take_in(file, *readers.take(), taken++, read.font_numbers, mend);
    if (unprepared) std::rethrow_exception(unprepared);
    return read;
}

/// A text string of PDF, in UTF-16 with its byte order mark, written in hexadecimal.
std::string hex_text_of(const QString& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "<FEFF";
    for (const QChar unit : text) {
        for (int shift = 12; shift >= 0; shift -= 4) hex += digits[(unit.unicode() >> shift) & 0xF];
    }
    return hex + '>';
}

/// The content `data` of a page with each operation that shows a code which needs a text of its own put in a marked
/// span that carries the text of all its codes.
std::string with_own_texts(const std::string& data, const std::set<std::string>& own_text_properties,
                           const PageTexts& texts) {
    PageText page;
    page.own_text_properties = own_text_properties;
    auto buffer = std::make_shared<Buffer>(data.size());
    std::copy(data.begin(), data.end(), buffer->getBuffer());
    page.content = buffer;
    page.notes_operations = true;
    ShownGlyphReader(page).read();
    std::string marked;
    std::size_t done = 0;
    for (const ShowOperation& operation : page.operations) {
        const std::size_t end = std::min(operation.first + operation.count, texts.texts.size());
        if (std::none_of(texts.is_own.begin() + std::min(operation.first, end), texts.is_own.begin() + end,
                         [](bool is_own) { return is_own; })) {
            continue;
        }
        QString text;
        for (std::size_t code = operation.first; code < end; ++code) text += texts.texts[code];
        marked.append(data, done, operation.start - done);
        marked += "\n/Span <</ActualText " + hex_text_of(text) + ">> BDC\n";
        marked.append(data, operation.start, operation.end - operation.start);
        marked += "\nEMC";
        done = operation.end;
    }
    marked.append(data, done, std::string::npos);
    return marked;
}

/// Whether a failure's text says that memory ran out. qpdf gives some failures only as text: what it catches while it
/// reads an object or a stream's data, memory running out among it, it notes as a warning with the text of the
/// exception at the end, and it goes on with a null object or without the data.
bool tells_of_no_memory(const std::string& text) {
    const auto ends_with = [&](const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    // The second is zlib's, as qpdf's inflating gives it.
    return ends_with(std::bad_alloc().what()) || ends_with("zlib memory error");
}

/// Throws where qpdf has noted a warning while it read the file: the file that Qt has just written reads without any,
/// and what was read after one may be missing.
void expect_no_warnings(QPDF& file) {
    if (!file.anyWarnings()) return;
    const std::vector<QPDFExc> warnings = file.getWarnings();
    for (const QPDFExc& warning : warnings) {
        if (tells_of_no_memory(warning.getMessageDetail())) throw std::bad_alloc();
    }
    throw std::runtime_error(warnings.front().what());
}

/// Why the file could not be read, where that was `failure`; memory that ran out is told apart, also where qpdf has
/// noted it before.
PdfFault unreadable(const std::exception& failure, QPDF* file) {
    try {
        bool is_out_of_memory = tells_of_no_memory(failure.what());
        std::string reason = failure.what();
        if (file && file->anyWarnings()) {
            const std::vector<QPDFExc> warnings = file->getWarnings();
            for (const QPDFExc& warning : warnings) {
                is_out_of_memory = is_out_of_memory || tells_of_no_memory(warning.getMessageDetail());
            }
            // The first warning is where reading went wrong.
            reason = warnings.front().what();
        }
        if (!is_out_of_memory) return PdfFault{PdfFault::Kind::Unreadable, QString::fromStdString(reason)};
    } catch (const std::bad_alloc&) {
    }
    return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
}

/// Memory held back while a file is read: more than the C library takes from the system at least to enlarge its heap,
/// where it finds the little that qpdf takes to let go of the file.
constexpr std::size_t memory_kept_back = 2 << 20;

/// A device that took less than it was given, and why.
struct Refused {
    QString reason;
};

/// A file that is whole, but written otherwise than the update below is written for, and how.
struct Unexpected {
    std::string shape;
};

/// The bytes of `file` from `offset` on, at most `size` of them.
std::string read_at(int file, qint64 offset, qint64 size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t read = ::pread(file, &bytes[done], bytes.size() - done, offset + static_cast<qint64>(done));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) throw std::system_error(errno, std::generic_category(), "reading the file");
        if (read == 0) break;
        done += static_cast<std::size_t>(read);
    }
    bytes.resize(done);
    return bytes;
}

/// Where the last cross-reference section of a PDF file of `size` bytes begins, as the file's last lines say. Readers
/// look for the last "startxref" within the file's last 1,024 bytes, and take the number after it.
qint64 last_cross_reference(int file, qint64 size) {
    const qint64 tail_size = std::min<qint64>(size, 1024);
    const std::string tail = read_at(file, size - tail_size, tail_size);
    const std::size_t keyword = tail.rfind("startxref");
    if (keyword == std::string::npos)
        throw std::runtime_error("the file does not end with the place of its cross-reference table");
    std::size_t at = tail.find_first_not_of(" \t\r\n\f", keyword + 9);
    const std::size_t digits = at == std::string::npos ? 0 : tail.find_first_not_of("0123456789", at) - at;
    if (digits == 0 || digits > 15) throw std::runtime_error("the place of the cross-reference table is not a number");
    const qint64 offset = std::stoll(tail.substr(at, digits));
    if (offset >= size) throw std::runtime_error("the cross-reference table lies beyond the end of the file");
    return offset;
}

/// Answers an update of the PDF file `file`, of `size` bytes, that gives some of its streams new data, as a PDF may be
/// updated: readers take the new data in the place of the old. It is written in the form of the file's last
/// cross-reference section, a table with its trailer, which is the one form that it is written in; a file whose
/// last section is a stream gets none, nor does an encrypted file.
/// The data of a stream, compressed as zlib does, without the length that Qt puts in front.
QByteArray compressed(const std::string& data) {
    // Qt answers nothing where memory runs out.
    const QByteArray compressed = qCompress(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
    if (compressed.size() < 4) throw std::bad_alloc();
    return compressed.sliced(4);
}

QByteArray update_with_new_streams(QPDF& pdf, int file, qint64 size, const std::map<QPDFObjGen, QByteArray>& streams) {
    const qint64 previous = last_cross_reference(file, size);
    const std::string section = read_at(file, previous, 16);
    const std::size_t start = section.find_first_not_of(" \t\r\n\f");
    if (start == std::string::npos || section.compare(start, 4, "xref") != 0) {
        throw Unexpected{"its last cross-reference section is a stream"};
    }
    QPDFObjectHandle trailer = pdf.getTrailer().shallowCopy();
    // A file that has both forms keeps a stream behind its table; an update of the table alone would hide it.
    if (trailer.hasKey("/XRefStm")) throw Unexpected{"its cross-reference table has a stream beside it"};
    // The new streams are written as they are, which readers of an encrypted file would decrypt into nothing.
    if (pdf.isEncrypted()) throw Unexpected{"it is encrypted"};

    // The update starts on a line of its own.
    QByteArray update = "\n";
    QByteArray table = "xref\n";
    for (const auto& [id, data] : streams) {
        const qint64 at = size + update.size();
        const QByteArray number = QByteArray::number(id.getObj()) + ' ' + QByteArray::number(id.getGen());
        table += QByteArray::number(id.getObj()) + " 1\n" + QByteArray::number(at).rightJustified(10, '0') + ' ' +
                 QByteArray::number(id.getGen()).rightJustified(5, '0') + " n \n";
        update += number + " obj\n<< /Length " + QByteArray::number(data.size()) +
                  " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(previous));
    const qint64 at = size + update.size();
    return update + table + "trailer\n" + QByteArray::fromStdString(trailer.unparse()) + "\nstartxref\n" +
           QByteArray::number(at) + "\n%%EOF\n";
}

/// The first `size` bytes of the file that a descriptor holds, mapped into memory for reading, where they can be; no
/// buffer where they can't, such as where the address space is short.
struct FileInMemory {
    FileInMemory(int file, off_t size) : size(static_cast<std::size_t>(size)) {
        if (size <= 0) return;
        void* mapped = ::mmap(nullptr, this->size, PROT_READ, MAP_PRIVATE, file, 0);
        if (mapped == MAP_FAILED) return;
        bytes = static_cast<unsigned char*>(mapped);
        // A buffer that doesn't own the bytes: they are unmapped below, once qpdf has let go of them.
        buffer = std::make_unique<Buffer>(bytes, this->size);
    }
    FileInMemory(const FileInMemory&) = delete;
    FileInMemory& operator=(const FileInMemory&) = delete;
    ~FileInMemory() {
        buffer.reset();
        if (bytes) ::munmap(bytes, size);
    }

    std::size_t size;
    unsigned char* bytes = nullptr;
    std::unique_ptr<Buffer> buffer;
};

/// Lets qpdf read the file that a descriptor holds through a descriptor of its own, which it closes.
FILE* stream_of(int file) {
    const int own = ::dup(file);
    if (own < 0) throw std::system_error(errno, std::generic_category(), "reading the file");
    FILE* stream = ::fdopen(own, "rb");
    if (!stream) {
        const int error = errno;
        ::close(own);
        throw std::system_error(error, std::generic_category(), "reading the file");
    }
    return stream;
}

std::string data_of(QPDFObjectHandle stream) {
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

int code_of(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > 2) throw std::runtime_error("a glyph code of the ToUnicode map is not 2 bytes");
    int code = 0;
    for (const char byte : bytes) code = code << 8 | static_cast<unsigned char>(byte);
    return code;
}

QString text_of(const std::string& utf16) {
    QString text;
    for (std::size_t at = 0; at + 1 < utf16.size(); at += 2) {
        text += QChar(qFromBigEndian<quint16>(utf16.data() + at));
    }
    return text;
}

}  // namespace

Result<Done, PdfFault> mend_to_unicode_maps(int draft, QIODevice& target, ToUnicodeMender& mend) {
    std::unique_ptr<FileInMemory> mapped;
    std::unique_ptr<QPDF> read;
    // qpdf takes memory to let go of a file that it has read, and a failure there would end the program: some is held
    // back for it, and let go of just before.
    MemoryHeldBack kept_back(memory_kept_back);
    try {
        if (!kept_back.is_held()) throw std::bad_alloc();
        read = std::make_unique<QPDF>();
        QPDF& file = *read;
        // Noted, not printed.
        file.setSuppressWarnings(true);
        // The file is the one that Qt has just written: what would need repair has been damaged since.
        file.setAttemptRecovery(false);
        // The draft has no name: it is read through its descriptor.
        struct stat status {};
        if (::fstat(draft, &status) != 0) throw std::system_error(errno, std::generic_category(), "reading the file");
        // Read from memory where the file can be mapped into it, which saves a call to the system for each object.
        mapped = std::make_unique<FileInMemory>(draft, status.st_size);
        if (mapped->buffer) {
            file.processInputSource(std::make_shared<BufferInputSource>("the file written", mapped->buffer.get()));
        } else {
            file.processFile("the file written", stream_of(draft), true);
        }
        ReadPages pages = read_shown_text(file, mend);
        std::vector<QPDFObjectHandle> fonts(pages.font_numbers.size());
        for (const auto& [id, number] : pages.font_numbers)
            fonts[static_cast<std::size_t>(number)] = file.getObjectByObjGen(id);
        std::vector<bool> has_map(fonts.size());
        for (std::size_t font = 0; font < fonts.size(); ++font)
            has_map[font] = fonts[font].getKey("/ToUnicode").isStream();
        expect_no_warnings(file);

        const std::vector<std::string> maps = mend.maps(has_map);
        // Compressed as each is made, so that the contents of many pages take little memory until they are written.
        std::map<QPDFObjGen, QByteArray> new_streams;
        for (std::size_t font = 0; font < fonts.size() && font < maps.size(); ++font) {
            // Only a map of its own can be given new data.
            QPDFObjectHandle map = fonts[font].getKey("/ToUnicode");
            if (!maps[font].empty() && map.isStream() && map.isIndirect()) {
                new_streams[map.getObjGen()] = compressed(maps[font]);
            }
        }
        for (const auto& [page, texts] : mend.own_texts()) {
            if (page < 0 || static_cast<std::size_t>(page) >= pages.contents.size()) continue;
            QPDFObjectHandle content = pages.contents[static_cast<std::size_t>(page)];
            // Content shared with another page would be marked for both.
            if (!content.isStream() || new_streams.count(content.getObjGen()) > 0) continue;
            new_streams[content.getObjGen()] = compressed(
                with_own_texts(data_of(content), pages.own_text_properties[static_cast<std::size_t>(page)], *texts));
        }
        expect_no_warnings(file);
        // A file with nothing to put right stays as it is: an update without entries is no valid one.
        if (new_streams.empty()) return Done{};
        // Made whole before any of it is written, so that a failure appends nothing.
        const QByteArray update = update_with_new_streams(file, draft, status.st_size, new_streams);
        if (target.write(update) != update.size()) throw Refused{target.errorString()};
        return Done{};
    } catch (const Refused& refusal) {
        return PdfFault{PdfFault::Kind::CannotWrite, refusal.reason};
    } catch (const Unexpected& unexpected) {
        return PdfFault{PdfFault::Kind::UnexpectedShape, QString::fromStdString(unexpected.shape)};
    } catch (const std::bad_alloc&) {
        return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
    } catch (const std::exception& failure) {
        return unreadable(failure, read.get());
    }
}

std::map<int, QString> read_to_unicode(const std::string& cmap) {
    static const std::string context = "ToUnicode";
    const auto input = std::make_shared<BufferInputSource>(context, cmap);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    const auto next = [&] {
        QPDFTokenizer::Token token = tokenizer.readToken(input, context);
        if (token.getType() == QPDFTokenizer::tt_bad) throw std::runtime_error(token.getErrorMessage());
        return token;
    };
    const auto expect_string = [](const QPDFTokenizer::Token& token) {
        if (token.getType() != QPDFTokenizer::tt_string) throw std::runtime_error("unexpected ToUnicode entry");
        return token.getValue();
    };

    std::map<int, QString> entries;
    for (QPDFTokenizer::Token token = next(); token.getType() != QPDFTokenizer::tt_eof; token = next()) {
        if (token.isWord("beginbfchar")) {
            for (token = next(); !token.isWord("endbfchar"); token = next()) {
                const int code = code_of(expect_string(token));
                entries[code] = text_of(expect_string(next()));
            }
        } else if (token.isWord("beginbfrange")) {
            for (token = next(); !token.isWord("endbfrange"); token = next()) {
                const int first = code_of(expect_string(token));
                const int last = code_of(expect_string(next()));
                token = next();
                if (token.getType() == QPDFTokenizer::tt_array_open) {
                    int code = first;
                    for (token = next(); token.getType() != QPDFTokenizer::tt_array_close; token = next()) {
                        entries[code++] = text_of(expect_string(token));
                    }
                    continue;
                }
                // One text for the whole range, its last unit counting up.
                QString text = text_of(expect_string(token));
                for (int code = first; code <= last && !text.isEmpty(); ++code) {
                    entries[code] = text;
                    text.back() = QChar(text.back().unicode() + 1);
                }
            }
        }
    }
    return entries;
}

}  // namespace pavex

// What the program looks up once it has loaded this module.
extern "C" const pavex::PdfFile pavex_pdf_file{&pavex::mend_to_unicode_maps, &pavex::read_to_unicode};
