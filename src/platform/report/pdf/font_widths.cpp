/*
 * Turns a font's width list into a lookup by code. The list mixes two kinds of entry, told apart
 * by their second item, and the index moves on by the length of each; the first entry that fits
 * neither kind ends the reading, and the widths gathered so far are kept.
 */
#include "platform/report/pdf/font_widths.h"

#include <algorithm>

namespace pavex::pdf {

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
    // For [10 [500 600] 20 22 700], codes 10 and 11 get 500 and 600, the index goes from 0 to 2,
    // and codes 20 to 22 get 700.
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
            // Held to the codes that two bytes can express, so that a huge last code can't make
            // the loop run on or overflow the int key.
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

}  // namespace pavex::pdf
