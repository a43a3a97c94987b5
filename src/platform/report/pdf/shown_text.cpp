#include "platform/report/pdf/shown_text.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/report/pdf/font_widths.h"
#include "platform/report/pdf/page_readers.h"

namespace pavex::pdf {
namespace {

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

}  // namespace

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

void take_content(QPDFObjectHandle stream, PageText& page) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (filter.isNameAndEquals("/FlateDecode") && !stream.getDict().hasKey("/DecodeParms")) {
        page.content = stream.getRawStreamData();
        page.is_deflated = true;
    } else {
        page.content = stream.getStreamData(qpdf_dl_generalized);
    }
}

std::string data_of(QPDFObjectHandle stream) {
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

}  // namespace pavex::pdf
