#include "platform/report/code_point.h"

#include <gtest/gtest.h>
#include <QString>

namespace pavex {
namespace {

TEST(CodePoint, DecodesAPairOfSurrogatesAndLeavesALoneHalfAsItself) {
    const QChar high(0xD842);
    const QChar low(0xDFB7);
    const struct {
        QString text;
        qsizetype at;
        CodePoint expected;
    } cases[] = {
        {"A", 0, {U'A', 1}},
        {"田", 0, {U'田', 1}},
        {QString::fromUcs4(U"𠮷A"), 0, {U'𠮷', 2}},
        {QString::fromUcs4(U"A𠮷"), 1, {U'𠮷', 2}},
        // The low half of a pair, where a text is entered in its middle.
        {QString::fromUcs4(U"𠮷"), 1, {low.unicode(), 1}},
        // A high half followed by a letter, by another high half, or by nothing.
        {QString(high) + "A", 0, {high.unicode(), 1}},
        {QString(high) + "A", 1, {U'A', 1}},
        {QString(high) + high + low, 0, {high.unicode(), 1}},
        {QString(high) + high + low, 1, {U'𠮷', 2}},
        {QString(high), 0, {high.unicode(), 1}},
        // A low half before a high one is no pair.
        {QString(low) + high, 0, {low.unicode(), 1}},
    };
    for (const auto& [text, at, expected] : cases) {
        const CodePoint found = code_point_at(text, at);
        EXPECT_EQ(found.value, expected.value) << text.toStdString() << " at " << at;
        EXPECT_EQ(found.size, expected.size) << text.toStdString() << " at " << at;
    }
}

}  // namespace
}  // namespace pavex
