/*
 * Reads tab-separated text into a RowCollector. The encoding is guessed from the bytes, and the
 * whole file is decoded and checked for control characters before it is split. read_txt then moves
 * a view along the text: take_field and take_prefix each cut off what they have used, so their
 * order decides what is read next.
 */
#include <algorithm>

#include "platform/files/encodings.h"
#include "platform/files/formats.h"
#include "platform/files/refusals.h"

namespace pavex::files {
namespace {

bool ends_field(QChar c) {
    return c == '\t' || c == '\r' || c == '\n';
}

bool is_binary(QChar c) {
    return c < ' ' && !ends_field(c);
}

const char* encoding_of(const QByteArray& file) {
    if (file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF")) return "UTF-16";
    if (file.startsWith("\xEF\xBB\xBF") || file.isValidUtf8() || is_chinese_utf8(file)) return "UTF-8";
    return "GB18030";
}

QString text_of(const QByteArray& file) {
    const QByteArrayView encoding = encoding_of(file);
    // Qt's decoder does not report half a code unit at the end.
    if (encoding == "UTF-16" && file.size() % 2 != 0) refuse(Refusal::Damaged);
    const auto text = decode(file, encoding.data());
    if (!text) refuse(file.contains('\0') ? Refusal::NotText : Refusal::BadCharacters);
    if (std::any_of(text->begin(), text->end(), is_binary)) refuse(Refusal::NotText);
    // Left in, the mark would join the first cell and hide a quote that opens it.
    return text->startsWith(QChar::ByteOrderMark) ? text->mid(1) : *text;
}

bool take_prefix(QStringView& text, QStringView prefix) {
    if (!text.startsWith(prefix)) return false;
    text = text.sliced(prefix.size());
    return true;
}

/// Where the quote that starts the text is closed; a doubled quote stands for itself.
qsizetype closing_quote(QStringView text, int row) {
    // In "a""b" with its outer quotes, the search stops at 2, sees the pair, goes on from 4 and
    // returns 5. take_field then makes a"b of it.
    qsizetype at = text.indexOf('"', 1);
    while (at >= 0 && text.sliced(at + 1).startsWith('"')) at = text.indexOf('"', at + 2);
    if (at < 0) refuse(Refusal::OpenQuote, row);
    return at;
}

QString take_field(QStringView& text, int row) {
    if (text.startsWith('"')) {
        const qsizetype close = closing_quote(text, row);
        // With more behind the closing quote, the quotes were typed as part of the name.
        if (const QStringView rest = text.sliced(close + 1); rest.empty() || ends_field(rest.front())) {
            return std::exchange(text, rest).sliced(1, close - 1).toString().replace("\"\"", "\"");
        }
    }
    const qsizetype length = std::find_if(text.begin(), text.end(), ends_field) - text.begin();
    return std::exchange(text, text.sliced(length)).first(length).toString();
}

}  // namespace

void read_txt(const QByteArray& file, RowCollector& rows) {
    const QString text = text_of(file);
    QStringView rest = text;
    for (int row = 1; !rest.empty(); ++row) {
        int column = 0;
        do {
            // The field is parsed even if its column isn't wanted, since the view has to move past
            // it; an unclosed quote there is refused too.
            rows.add_text(row, column++, take_field(rest, row));
        } while (take_prefix(rest, u"\t"));
        // Takes CR LF as one line end, and CR or LF alone as well. A blank line still counts as a
        // row.
        take_prefix(rest, u"\r");
        take_prefix(rest, u"\n");
    }
}

}  // namespace pavex::files
