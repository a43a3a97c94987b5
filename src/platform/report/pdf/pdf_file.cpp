#include "platform/report/pdf_file.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <sys/stat.h>

#include <QIODevice>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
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
    throw pdf::Damaged(warnings.front().what());
}

/// What the program is told of a file that could not be read back whole.
PdfFault not_read_back(const pdf::Damaged& failure) {
    return PdfFault{PdfFault::Kind::NotReadBack, QString::fromStdString(failure.what()), failure.error};
}

/// Whether a failure says that the file is not whole as it was written, rather than that its text could not be
/// followed.
bool tells_of_damage(const std::exception& failure) {
    if (dynamic_cast<const pdf::Damaged*>(&failure)) return true;
    const auto* found = dynamic_cast<const QPDFExc*>(&failure);
    return found && (found->getErrorCode() == qpdf_e_damaged_pdf || found->getErrorCode() == qpdf_e_system);
}

/// Why the file could not be read, where that was `failure`: a read of it that failed, as `source` noted; memory that
/// ran out, also where qpdf has noted it before; a file that is not whole, as qpdf's warnings tell too; or else text
/// that could not be followed in a file that is whole.
PdfFault unreadable(const std::exception& failure, QPDF* file, const pdf::DraftSource* source) {
    try {
        if (source && source->failure()) return not_read_back(*source->failure());
        bool is_out_of_memory = tells_of_no_memory(failure.what());
        bool is_damaged = tells_of_damage(failure);
        std::string reason = failure.what();
        if (file && file->anyWarnings()) {
            const std::vector<QPDFExc> warnings = file->getWarnings();
            for (const QPDFExc& warning : warnings) {
                is_out_of_memory = is_out_of_memory || tells_of_no_memory(warning.getMessageDetail());
            }
            // The first warning is where reading went wrong.
            reason = warnings.front().what();
            is_damaged = true;
        }
        if (!is_out_of_memory) {
            const auto* damaged = dynamic_cast<const pdf::Damaged*>(&failure);
            return PdfFault{is_damaged ? PdfFault::Kind::NotReadBack : PdfFault::Kind::Unreadable,
                            QString::fromStdString(reason), damaged ? damaged->error : 0};
        }
    } catch (const std::bad_alloc&) {
    }
    return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
}

/// Memory held back while a file is read: more than the C library takes from the system at least to enlarge its heap,
/// where it finds the little that qpdf takes to let go of the file.
constexpr std::size_t memory_kept_back = 2 << 20;

}  // namespace

Result<Done, PdfFault> mend_to_unicode_maps(int draft, QIODevice& target, ToUnicodeMender& mend) {
    std::shared_ptr<pdf::DraftSource> source;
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
        if (::fstat(draft, &status) != 0) throw pdf::Damaged(std::string("读取时出错：") + std::strerror(errno), errno);
        source = std::make_shared<pdf::DraftSource>(draft, status.st_size);
        file.processInputSource(source);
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
        // A read that failed and that qpdf took for no more than a missing object fails the whole.
        if (source->failure()) throw *source->failure();
        update->finish();
        return Done{};
    } catch (const pdf::Refused& refusal) {
        return PdfFault{PdfFault::Kind::CannotWrite, refusal.reason};
    } catch (const pdf::Unexpected& unexpected) {
        return PdfFault{PdfFault::Kind::UnexpectedShape, QString::fromStdString(unexpected.shape)};
    } catch (const std::bad_alloc&) {
        if (source && source->failure()) return not_read_back(*source->failure());
        return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
    } catch (const std::exception& failure) {
        PdfFault fault = unreadable(failure, read.get(), source.get());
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
