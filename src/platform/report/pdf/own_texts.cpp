#include "platform/report/pdf/own_texts.h"

#include <algorithm>
#include <memory>

#include "platform/report/pdf/content_reader.h"

namespace pavex::pdf {
namespace {

/// A text string of PDF, in UTF-16 with its byte order mark, written in hexadecimal.
std::string hex_text_of(const QString& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "<FEFF";
    for (const QChar unit : text) {
        for (int shift = 12; shift >= 0; shift -= 4) hex += digits[(unit.unicode() >> shift) & 0xF];
    }
    return hex + '>';
}

}  // namespace

std::string with_own_texts(const std::string& data, const std::set<std::string>& own_text_properties,
                           const PageTexts& texts) {
    PageText page;
    page.own_text_properties = own_text_properties;
    auto buffer = std::make_shared<Buffer>(data.size());
    std::copy(data.begin(), data.end(), buffer->getBuffer());
    page.content = buffer;
    page.notes_operations = true;
    read_shown_glyphs(page);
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

}  // namespace pavex::pdf
