#include "platform/report/pdf_file.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>

#include <sys/stat.h>

#include <QIODevice>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/report/pdf/draft.h"
#include "platform/report/pdf/own_texts.h"
#include "platform/report/pdf/shown_text.h"
#include "platform/report/pdf/update.h"
#include "platform/system/memory_held_back.h"

namespace pavex {
namespace {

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

}  // namespace

Result<Done, PdfFault> mend_to_unicode_maps(int draft, QIODevice& target, ToUnicodeMender& mend) {
    std::unique_ptr<pdf::FileInMemory> mapped;
    std::unique_ptr<QPDF> read;
    std::optional<pdf::Update> update;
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
        mapped = std::make_unique<pdf::FileInMemory>(draft, status.st_size);
        if (mapped->buffer) {
            file.processInputSource(std::make_shared<BufferInputSource>("the file written", mapped->buffer.get()));
        } else {
            file.processFile("the file written", pdf::stream_of(draft), true);
        }
        pdf::ReadPages pages = pdf::read_shown_text(file, mend);
        std::vector<QPDFObjectHandle> fonts(pages.font_numbers.size());
        for (const auto& [id, number] : pages.font_numbers)
            fonts[static_cast<std::size_t>(number)] = file.getObjectByObjGen(id);
        std::vector<bool> has_map(fonts.size());
        for (std::size_t font = 0; font < fonts.size(); ++font)
            has_map[font] = fonts[font].getKey("/ToUnicode").isStream();
        expect_no_warnings(file);

        const std::vector<std::string> maps = mend.maps(has_map);
        update.emplace(file, draft, status.st_size, target);
        for (std::size_t font = 0; font < fonts.size() && font < maps.size(); ++font) {
            // Only a map of its own can be given new data.
            QPDFObjectHandle map = fonts[font].getKey("/ToUnicode");
            if (!maps[font].empty() && map.isStream() && map.isIndirect() && !update->has(map.getObjGen())) {
                update->add(map.getObjGen(), pdf::compressed(maps[font]));
            }
        }
        pdf::write_own_texts(pages, mend, *update);
        expect_no_warnings(file);
        update->finish();
        return Done{};
    } catch (const pdf::Refused& refusal) {
        return PdfFault{PdfFault::Kind::CannotWrite, refusal.reason};
    } catch (const pdf::Unexpected& unexpected) {
        return PdfFault{PdfFault::Kind::UnexpectedShape, QString::fromStdString(unexpected.shape)};
    } catch (const std::bad_alloc&) {
        return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
    } catch (const std::exception& failure) {
        PdfFault fault = unreadable(failure, read.get());
        // Part of an update stands appended: the file can't be saved as Qt wrote it.
        if (update && update->has_begun() && fault.kind == PdfFault::Kind::Unreadable) {
            fault.kind = PdfFault::Kind::CannotWrite;
        }
        return fault;
    }
}

}  // namespace pavex

// What the program looks up once it has loaded this module.
extern "C" const pavex::PdfFile pavex_pdf_file{&pavex::mend_to_unicode_maps, &pavex::read_to_unicode};
