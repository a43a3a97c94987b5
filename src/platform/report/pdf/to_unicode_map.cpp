/*
 * Turns the text of a ToUnicode CMap into a map from glyph code to text. A tokenizer walks the
 * whole input, and what stands outside the bfchar and bfrange sections is skipped. Inside them,
 * each string goes through one helper that reads it as a code or another that reads it as UTF-16.
 * Malformed input throws std::runtime_error, so a caller gets all the entries or none.
 */
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QtEndian>
#include <memory>
#include <stdexcept>

#include "platform/report/pdf_file.h"

namespace pavex {
namespace {

int code_of(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > 2) throw std::runtime_error("a glyph code of the ToUnicode map is not 2 bytes");
    int code = 0;
    // The first byte is the high one: 01 2C gives 0x012C, or 300. Without the cast, a byte from
    // 0x80 up would be sign-extended where char is signed.
    for (const char byte : bytes) code = code << 8 | static_cast<unsigned char>(byte);
    return code;
}

QString text_of(const std::string& utf16) {
    QString text;
    // Surrogate pairs pass through as two units; an odd last byte is dropped.
    for (std::size_t at = 0; at + 1 < utf16.size(); at += 2) {
        text += QChar(qFromBigEndian<quint16>(utf16.data() + at));
    }
    return text;
}

}  // namespace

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
        // This also ends the loops below on a map cut short: the end-of-file token is no string,
        // so it throws.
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
                // With <0003> <0005> <0041>, codes 3, 4 and 5 get A, B and C. An empty text adds
                // no entry, as back() needs a unit to count up.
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
