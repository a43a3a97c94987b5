/*
 * Rewrites page contents so that codes which need it carry their own text. The calling thread
 * picks the pages and gathers their bytes and texts; the readers find the show operations, then
 * mark and compress the content; the calling thread adds the results to the update in the order in
 * which the pages were given. Marking needs the operations to have been read first, since their
 * byte offsets decide where the spans go.
 */
#include "platform/report/pdf/own_texts.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/report/pdf/page_readers.h"

namespace pavex::pdf {
namespace {

/// A text string of PDF, in UTF-16 with its byte order mark, written in hexadecimal.
std::string hex_text_of(const QString& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "<FEFF";
    for (const QChar unit : text) {
        // Four digits to a UTF-16 unit, highest first: 0x4E2D becomes 4E2D. A character outside
        // the basic plane comes as two units, so eight digits.
        for (int shift = 12; shift >= 0; shift -= 4) hex += digits[(unit.unicode() >> shift) & 0xF];
    }
    return hex + '>';
}

}  // namespace

std::string with_own_texts(const PageText& page) {
    const PageTexts& texts = *page.own_texts;
    const std::string_view data(reinterpret_cast<const char*>(page.content->getBuffer()), page.content->getSize());
    std::string marked;
    std::size_t done = 0;
    const std::vector<ShowOperation>& operations = page.operations;
    // A span opened inside a text object must also close inside it, so operations join only within
    // the same one. Asked from a group's second operation on, so there is one before it to compare
    // with.
    const auto joins = [&](std::size_t operation) {
        const std::size_t first = operations[operation].first;
        return first < texts.joins.size() && texts.joins[first] &&
               operations[operation].text_object == operations[operation - 1].text_object;
    };
    for (std::size_t group = 0, next = 0; group < operations.size(); group = next) {
        // Operations whose codes join those before them share a span.
        for (next = group + 1; next < operations.size() && joins(next);) ++next;
        const std::size_t first = std::min(operations[group].first, texts.texts.size());
        const std::size_t end = std::min(operations[next - 1].first + operations[next - 1].count, texts.texts.size());
        if (std::none_of(texts.is_own.begin() + first, texts.is_own.begin() + std::max(first, end),
                         [](bool is_own) { return is_own; })) {
            // `done` stays where it is, so the bytes of this group are copied unchanged with the
            // next marked group or with the rest at the end.
            continue;
        }
        QString text;
        for (std::size_t code = first; code < end; ++code) text += texts.texts[code];
        marked.append(data.substr(done, operations[group].start - done));
        marked += "\n/Span <</ActualText " + hex_text_of(text) + ">> BDC\n";
        // Runs from the first operation's operands to the last one's operator, and so takes along
        // whatever stands between the operations.
        marked.append(data.substr(operations[group].start, operations[next - 1].end - operations[group].start));
        marked += "\nEMC";
        done = operations[next - 1].end;
    }
    marked.append(data.substr(done));
    return marked;
}

void write_own_texts(const ReadPages& pages, ToUnicodeMender& mend, Update& update) {
    PageReaders markers(std::max(1U, std::thread::hardware_concurrency()));
    // Bounds how many pages' contents and results are held at once: at 32, the oldest is awaited
    // and written before another is given.
    constexpr std::size_t most_pending = 32;
    std::set<QPDFObjGen> given;
    const auto write_next = [&] {
        const std::unique_ptr<PageText> page = markers.take();
        // The failure was caught on the thread that read the page; thrown again here, it reaches
        // the caller.
        if (page->failure) std::rethrow_exception(page->failure);
        update.add(page->stream, page->marked);
    };
    for (const int number : mend.pages_with_own_texts()) {
        const auto at = static_cast<std::size_t>(number);
        if (number < 0 || at >= pages.contents.size()) continue;
        QPDFObjectHandle content = pages.contents[at];
        // Content shared with another page would be marked for both.
        if (!content.isStream() || update.has(content.getObjGen()) || !given.insert(content.getObjGen()).second)
            continue;
        if (markers.pending() == most_pending) write_next();
        auto page = std::make_unique<PageText>();
        page->stream = content.getObjGen();
        page->own_texts = mend.own_texts_of(number);
        if (!page->own_texts) continue;
        take_content(content, *page);
        page->own_text_properties = pages.own_text_properties[at];
        markers.give(std::move(page));
    }
    while (markers.pending() > 0) write_next();
}

}  // namespace pavex::pdf
