#include "platform/report/pdf_file.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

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

/// A device that took less than it was given, and why.
struct Refused {
    QString reason;
};

/// Where the last cross-reference section of a PDF file begins, as the file's last lines say.
qint64 last_cross_reference(QFile& file) {
    const qint64 tail_size = std::min<qint64>(file.size(), 1024);
    if (!file.seek(file.size() - tail_size)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray tail = file.read(tail_size);
    const auto input = std::make_shared<BufferInputSource>("end of file", tail.toStdString());
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    qint64 offset = -1;
    for (bool follows_startxref = false;;) {
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "end of file", true);
        if (token.getType() == QPDFTokenizer::tt_eof) break;
        if (follows_startxref && token.getType() == QPDFTokenizer::tt_integer) offset = std::stoll(token.getValue());
        follows_startxref = token.isWord("startxref");
    }
    if (offset < 0) throw std::runtime_error("the file does not end with the place of its cross-reference table");
    return offset;
}

/// Writes the PDF file at `path` to `target` as it stands, followed by an update that gives some of its streams new
/// data, as a PDF may be updated: readers take the new data in the place of the old. The file is copied a block at
/// a time, and none of it is held in memory for the update.
void write_with_new_streams(QPDF& pdf, const QString& path, const std::map<QPDFObjGen, std::string>& streams,
                            QIODevice& target) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const qint64 previous = last_cross_reference(file);
    qint64 at = 0;
    const auto put = [&](const QByteArray& bytes) {
        // Read at once: a device that has failed may say no more than that at the next write.
        if (target.write(bytes) != bytes.size()) throw Refused{target.errorString()};
        at += bytes.size();
    };
    if (!file.seek(0)) throw std::runtime_error(file.errorString().toStdString());
    QByteArray block;
    while (!(block = file.read(1 << 20)).isEmpty()) put(block);
    if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());
    if (!block.endsWith('\n')) put("\n");

    QByteArray table = "xref\n";
    for (const auto& [id, data] : streams) {
        const QByteArray number = QByteArray::number(id.getObj()) + ' ' + QByteArray::number(id.getGen());
        table += QByteArray::number(id.getObj()) + " 1\n" + QByteArray::number(at).rightJustified(10, '0') + ' ' +
                 QByteArray::number(id.getGen()).rightJustified(5, '0') + " n \n";
        // Compressed as zlib does, behind the length that Qt puts in front.
        const QByteArray compressed = qCompress(QByteArray::fromStdString(data)).sliced(4);
        put(number + " obj\n<< /Length " + QByteArray::number(compressed.size()) +
            " /Filter /FlateDecode >>\nstream\n");
        put(compressed);
        put("\nendstream\nendobj\n");
    }
    QPDFObjectHandle trailer = pdf.getTrailer().shallowCopy();
    trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(previous));
    put(table + "trailer\n" + QByteArray::fromStdString(trailer.unparse()) + "\nstartxref\n" + QByteArray::number(at) +
        "\n%%EOF\n");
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
        std::map<QPDFObjGen, std::string> new_maps;
        for (std::size_t font = 0; font < fonts.size() && font < maps.size(); ++font) {
            if (!maps[font].empty()) new_maps[fonts[font].getKey("/ToUnicode").getObjGen()] = maps[font];
        }
        write_with_new_streams(file, path, new_maps, target);
        return Done{};
    } catch (const Refused& refusal) {
        return PdfFault{PdfFault::Kind::CannotWrite, refusal.reason};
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
