#include "platform/report/pdf_file.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/system/memory_held_back.h"

namespace pavex {
namespace {

/// A page's content and what reading it needs of the page's resources, looked up beforehand: qpdf's objects may be
/// used only on the thread that opened the file. Once read, it holds the glyphs that the page shows.
struct PageText {
    std::shared_ptr<Buffer> content;
    std::vector<QPDFObjGen> fonts;              ///< those of the page's fonts that have two bytes to a glyph
    std::map<std::string, int> font_numbers;    ///< by resource name, the number of the font among `fonts`
    std::set<std::string> own_text_properties;  ///< the names of the marked-content properties that bring their text

    /// A text object that the page shows, its font counted among `fonts`.
    struct Run {
        int font;
        std::vector<int> codes;
    };
    std::vector<Run> runs;
    std::exception_ptr failure;  ///< why the content could not be read
    bool is_read = false;
};

/// The content of `page`, and what reading it needs of the page's resources.
std::unique_ptr<PageText> page_text_of(QPDFPageObjectHelper& page) {
    auto text = std::make_unique<PageText>();
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    Pl_Buffer content("page content");
    page.pipeContents(&content);
    text->content = content.getBufferSharedPointer();
    if (!resources.isDictionary()) return text;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary()) {
        for (const std::string& name : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(name);
            // Qt embeds every font with two bytes to a glyph.
            if (!font.isDictionary() || !font.getKey("/Encoding").isNameAndEquals("/Identity-H")) continue;
            text->font_numbers.emplace(name, static_cast<int>(text->fonts.size()));
            text->fonts.push_back(font.getObjGen());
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

/// Follows a page's content stream token by token and collects the glyphs that it shows. Glyphs inside a marked
/// sequence that brings its own text are left out: Qt draws a synthesized bold a second time, offset, inside a
/// sequence with an empty text.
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
            operate(token.getValue());
            // An inline image's data is no token.
            if (token.getValue() == "ID") tokenizer.expectInlineImage(input);
        }
    }

private:
    /// Only names, strings and the start of a dictionary say something to the operations below; of the others, only
    /// their number counts.
    void take_operand(QPDFTokenizer::Token&& operand) {
        const QPDFTokenizer::token_type_e type = operand.getType();
        const bool is_second = operand_count_++ == 1;
        if (type != QPDFTokenizer::tt_name && type != QPDFTokenizer::tt_string && type != QPDFTokenizer::tt_dict_open) {
            return;
        }
        if (is_second && type == QPDFTokenizer::tt_name) second_name_ = operands_.size();
        operands_.push_back(std::move(operand));
    }

    void operate(const std::string& operation) {
        if (operation == "Tf") {
            const auto name = find_operand(QPDFTokenizer::tt_name);
            const auto font =
                name != operands_.end() ? page_.font_numbers.find(name->getValue()) : page_.font_numbers.end();
            font_ = font != page_.font_numbers.end() ? font->second : ShownRun::unknown_font;
            end_run();
        } else if (operation == "BT" || operation == "ET") {
            end_run();
        } else if (operation == "Tj" || operation == "'" || operation == "\"" || operation == "TJ") {
            for (const QPDFTokenizer::Token& operand : operands_) {
                if (operand.getType() == QPDFTokenizer::tt_string) show(operand.getValue());
            }
        } else if (operation == "BMC") {
            replaced_.push_back(false);
        } else if (operation == "BDC") {
            replaced_.push_back(brings_own_text());
        } else if (operation == "EMC" && !replaced_.empty()) {
            replaced_.pop_back();
        }
        operands_.clear();
        operand_count_ = 0;
        second_name_ = no_operand;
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
            page_.runs.push_back({font_, {}});
            is_in_run_ = true;
        }
        PageText::Run& run = page_.runs.back();
        // A run that shows codes of any other size can't be told glyph by glyph.
        if (font_ == ShownRun::unknown_font || codes.size() % 2 != 0) run.font = ShownRun::unknown_font;
        for (std::size_t at = 0; at + 1 < codes.size(); at += 2) {
            run.codes.push_back(qFromBigEndian<quint16>(codes.data() + at));
        }
    }

    static constexpr auto no_operand = static_cast<std::size_t>(-1);

    PageText& page_;
    int font_ = ShownRun::unknown_font;
    bool is_in_run_ = false;
    std::vector<QPDFTokenizer::Token> operands_;
    std::size_t operand_count_ = 0;
    std::size_t second_name_ = no_operand;  ///< where among `operands_` the second operand is, if it is a name
    std::vector<bool> replaced_;
};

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

/// The widths of the codes of a font with two bytes to a glyph, as its descendant font gives them.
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

void take_in(QPDF& file, const PageText& page, std::map<QPDFObjGen, int>& font_numbers, ToUnicodeMender& mend) {
    if (page.failure) std::rethrow_exception(page.failure);
    std::vector<int> numbers(page.fonts.size(), ShownRun::unknown_font);
    ShownRun shown{ShownRun::unknown_font, {}};
    for (const PageText::Run& run : page.runs) {
        shown.font = run.font;
        if (run.font != ShownRun::unknown_font) {
            int& font = numbers[static_cast<std::size_t>(run.font)];
            if (font == ShownRun::unknown_font) {
                const QPDFObjGen id = page.fonts[static_cast<std::size_t>(run.font)];
                const auto [found, is_new] = font_numbers.try_emplace(id, static_cast<int>(font_numbers.size()));
                font = found->second;
                if (is_new) {
                    QPDFObjectHandle shown_font = file.getObjectByObjGen(id);
                    mend.take_font(font, widths_of(shown_font), own_texts_of(shown_font));
                }
            }
            shown.font = font;
        }
        shown.codes = run.codes;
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

/// Lets qpdf drop what it holds of a page whose content has been taken out: the page, its content streams, its own
/// resources and annotations. Of a long file, it would otherwise keep every page in memory. The fonts stay.
void forget_page(QPDF& file, QPDFObjectHandle page) {
    std::vector<QPDFObjectHandle> objects{page, page.getKey("/Resources"), page.getKey("/Annots")};
    QPDFObjectHandle contents = page.getKey("/Contents");
    objects.push_back(contents);
    for (QPDFObjectHandle stream : contents.isArray() ? contents.getArrayAsVector() : std::vector{contents}) {
        if (stream.isStream()) objects.insert(objects.end(), {stream, stream.getDict().getKey("/Length")});
    }
    for (QPDFObjectHandle& object : objects) {
        if (object.isInitialized() && object.isIndirect()) {
            file.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
        }
    }
}

/// Gives `mend` what the pages of `file` show. The pages are read a few dozen at a time, and let go of once read.
void read_shown_text(QPDF& file, std::map<QPDFObjGen, int>& font_numbers, ToUnicodeMender& mend) {
    PageReaders readers(std::max(1U, std::thread::hardware_concurrency()));
    constexpr std::size_t most_pending = 32;
    std::exception_ptr unprepared;
    for_each_page(file.getRoot().getKey("/Pages"), [&](const QPDFObjectHandle& page_object) {
        if (readers.pending() == most_pending) take_in(file, *readers.take(), font_numbers, mend);
        try {
            QPDFPageObjectHelper page(page_object);
            readers.give(page_text_of(page));
            forget_page(file, page_object);
            return true;
        } catch (...) {
            // The pages before it may have failed first.
            unprepared = std::current_exception();
            return false;
        }
    });
    while (readers.pending() > 0) take_in(file, *readers.take(), font_numbers, mend);
    if (unprepared) std::rethrow_exception(unprepared);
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
QByteArray update_with_new_streams(QPDF& pdf, int file, qint64 size, const std::map<QPDFObjGen, std::string>& streams) {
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
        // Compressed as zlib does, behind the length that Qt puts in front. Qt answers nothing where memory runs out.
        const QByteArray compressed = qCompress(QByteArray::fromStdString(data));
        if (compressed.size() < 4) throw std::bad_alloc();
        update += number + " obj\n<< /Length " + QByteArray::number(compressed.size() - 4) +
                  " /Filter /FlateDecode >>\nstream\n" + compressed.sliced(4) + "\nendstream\nendobj\n";
    }
    trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(previous));
    const qint64 at = size + update.size();
    return update + table + "trailer\n" + QByteArray::fromStdString(trailer.unparse()) + "\nstartxref\n" +
           QByteArray::number(at) + "\n%%EOF\n";
}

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
        file.processFile("the file written", stream_of(draft), true);
        std::map<QPDFObjGen, int> font_numbers;
        read_shown_text(file, font_numbers, mend);
        std::vector<QPDFObjectHandle> fonts(font_numbers.size());
        for (const auto& [id, number] : font_numbers)
            fonts[static_cast<std::size_t>(number)] = file.getObjectByObjGen(id);
        std::vector<std::string> to_unicode;
        for (QPDFObjectHandle& font : fonts) {
            QPDFObjectHandle map = font.getKey("/ToUnicode");
            to_unicode.push_back(map.isStream() ? data_of(map) : std::string());
        }
        expect_no_warnings(file);

        const std::vector<std::string> maps = mend.maps(to_unicode);
        std::map<QPDFObjGen, std::string> new_maps;
        for (std::size_t font = 0; font < fonts.size() && font < maps.size(); ++font) {
            // Only a map of its own can be given new data.
            QPDFObjectHandle map = fonts[font].getKey("/ToUnicode");
            if (!maps[font].empty() && map.isStream() && map.isIndirect()) new_maps[map.getObjGen()] = maps[font];
        }
        // A file with nothing to put right stays as it is: an update without entries is no valid one.
        if (new_maps.empty()) return Done{};
        // Made whole before any of it is written, so that a failure appends nothing.
        const QByteArray update = update_with_new_streams(file, draft, status.st_size, new_maps);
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
