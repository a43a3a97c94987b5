#include "platform/report/pdf_file.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>

namespace pavex {
namespace {

/// Follows a page's content stream token by token and collects the glyphs that it shows. Glyphs inside a marked
/// sequence that brings its own text are left out: Qt draws a synthesized bold a second time, offset, inside a
/// sequence with an empty text.
class ShownGlyphReader {
public:
    ShownGlyphReader(QPDFObjectHandle resources, std::map<QPDFObjGen, int>& fonts, ShownText& shown)
        : fonts_(fonts), shown_(shown) {
        if (!resources.isDictionary()) return;
        font_resources_ = resources.getKey("/Font");
        properties_ = resources.getKey("/Properties");
    }

    void read(QPDFPageObjectHelper& page) {
        Pl_Buffer content("page content");
        page.pipeContents(&content);
        const auto input = std::make_shared<BufferInputSource>("page content", content.getBuffer(), true);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        for (;;) {
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "page content");
            const QPDFTokenizer::token_type_e type = token.getType();
            if (type == QPDFTokenizer::tt_eof) return;
            if (type == QPDFTokenizer::tt_bad) throw std::runtime_error(token.getErrorMessage());
            if (type != QPDFTokenizer::tt_word) {
                operands_.push_back(token);
                continue;
            }
            operate(token.getValue());
            // An inline image's data is no token.
            if (token.getValue() == "ID") tokenizer.expectInlineImage(input);
        }
    }

private:
    void operate(const std::string& operation) {
        if (operation == "Tf") {
            const auto name = find_operand(QPDFTokenizer::tt_name);
            font_ = name != operands_.end() && font_resources_.isDictionary() ? font_resources_.getKey(name->getValue())
                                                                              : QPDFObjectHandle();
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
    }

    std::vector<QPDFTokenizer::Token>::const_iterator find_operand(QPDFTokenizer::token_type_e type) const {
        return std::find_if(operands_.begin(), operands_.end(),
                            [type](const QPDFTokenizer::Token& operand) { return operand.getType() == type; });
    }

    /// A sequence's properties are written out after its tag or named in the page's resources.
    bool brings_own_text() {
        if (find_operand(QPDFTokenizer::tt_dict_open) != operands_.end()) {
            return std::any_of(operands_.begin(), operands_.end(), [](const QPDFTokenizer::Token& operand) {
                return operand.getType() == QPDFTokenizer::tt_name && operand.getValue() == "/ActualText";
            });
        }
        if (operands_.size() < 2 || operands_[1].getType() != QPDFTokenizer::tt_name || !properties_.isDictionary()) {
            return false;
        }
        QPDFObjectHandle properties = properties_.getKey(operands_[1].getValue());
        return properties.isDictionary() && properties.hasKey("/ActualText");
    }

    void show(const std::string& codes) {
        if (std::find(replaced_.begin(), replaced_.end(), true) != replaced_.end()) return;
        // Qt embeds every font with two bytes to a glyph.
        if (!font_.isDictionary() || !font_.getKey("/Encoding").isNameAndEquals("/Identity-H") ||
            codes.size() % 2 != 0) {
            shown_.is_readable = false;
            return;
        }
        const int font = fonts_.try_emplace(font_.getObjGen(), static_cast<int>(fonts_.size())).first->second;
        for (std::size_t at = 0; at < codes.size(); at += 2) {
            const int code = qFromBigEndian<quint16>(codes.data() + at);
            const std::uint64_t key = static_cast<std::uint64_t>(font) << 16 | static_cast<std::uint64_t>(code);
            if (shown_.order.add(key) == shown_.glyphs.size()) shown_.glyphs.push_back({font, code});
        }
    }

    std::map<QPDFObjGen, int>& fonts_;
    ShownText& shown_;
    QPDFObjectHandle font_resources_;
    QPDFObjectHandle properties_;
    QPDFObjectHandle font_;
    std::vector<QPDFTokenizer::Token> operands_;
    std::vector<bool> replaced_;
};

/// What is written to it goes to the device in blocks. A block that the device takes less than all of ends the
/// writing: the next write throws, and nothing more goes to the device.
class DevicePipeline : public Pipeline {
public:
    explicit DevicePipeline(QIODevice& device) : Pipeline("PDF file", nullptr), device_(device) {}

    struct Refused {};

    void write(unsigned char const* data, size_t length) override {
        if (is_refused_) throw Refused{};
        block_.append(reinterpret_cast<const char*>(data), length);
        if (block_.size() >= 1 << 16) finish();
    }
    /// Called also while the writing is taken down after a failure, so it throws nothing.
    void finish() override {
        const auto size = static_cast<qint64>(block_.size());
        // Read at once: a device that has failed may say no more than that at the next write.
        if (!is_refused_ && device_.write(block_.data(), size) != size) {
            is_refused_ = true;
            refusal_ = device_.errorString();
        }
        block_.clear();
    }
    bool is_refused() const { return is_refused_; }
    /// Why the device took less than it was given.
    const QString& refusal() const { return refusal_; }

private:
    QIODevice& device_;
    std::string block_;
    bool is_refused_ = false;
    QString refusal_;
};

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

Result<Done, PdfFault> mend_to_unicode_maps(const QString& path, QIODevice& target, const MendMaps& mend) {
    try {
        QPDF file;
        file.setSuppressWarnings(true);
        // The file is the one that Qt has just written: what would need repair has been damaged since.
        file.setAttemptRecovery(false);
        file.processFile(QFile::encodeName(path).constData());
        ShownText shown;
        std::map<QPDFObjGen, int> font_numbers;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(file).getAllPages()) {
            QPDFObjectHandle resources = page.getAttribute("/Resources", false);
            ShownGlyphReader(resources, font_numbers, shown).read(page);
        }
        std::vector<QPDFObjectHandle> fonts(font_numbers.size());
        for (const auto& [id, number] : font_numbers)
            fonts[static_cast<std::size_t>(number)] = file.getObjectByObjGen(id);
        for (QPDFObjectHandle& font : fonts) {
            QPDFObjectHandle map = font.getKey("/ToUnicode");
            shown.to_unicode.push_back(map.isStream() ? data_of(map) : std::string());
        }

        const std::vector<std::string> maps = mend(shown);
        for (std::size_t font = 0; font < fonts.size() && font < maps.size(); ++font) {
            if (maps[font].empty()) continue;
            fonts[font]
                .getKey("/ToUnicode")
                .replaceStreamData(maps[font], QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }

        DevicePipeline written(target);
        const auto refused = [&] { return PdfFault{PdfFault::Kind::CannotWrite, written.refusal()}; };
        QPDFWriter writer(file);
        writer.setOutputPipeline(&written);
        // The pages' streams are copied as Qt compressed them; only the new maps are compressed here.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        try {
            writer.write();
        } catch (const DevicePipeline::Refused&) {
            return refused();
        }
        written.finish();
        if (written.is_refused()) return refused();
        return Done{};
    } catch (const std::bad_alloc&) {
        return PdfFault{PdfFault::Kind::OutOfMemory, QString()};
    } catch (const std::exception& failure) {
        return PdfFault{PdfFault::Kind::Unreadable, QString::fromStdString(failure.what())};
    }
}

std::map<int, QString> read_to_unicode(const std::string& cmap) {
    const auto input = std::make_shared<BufferInputSource>("ToUnicode", cmap);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    const auto next = [&] {
        QPDFTokenizer::Token token = tokenizer.readToken(input, "ToUnicode");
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
