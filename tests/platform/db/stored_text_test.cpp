#include "support/site.h"

namespace pavex {
namespace {

/// A name as an older import may have stored it. The program finds a group's row by the name that it read, so the
/// name must read back byte for byte.
struct StoredText {
    const char* what;
    const char16_t* text;
};

const StoredText stored_texts[] = {
    {"MarkBeforeName", u"\uFEFFbom"}, {"MarkAlone", u"\uFEFF"},  {"TwoMarksBeforeName", u"\uFEFF\uFEFF王五"},
    {"MarkInsideName", u"b\uFEFFom"}, {"BeyondTheBmp", u"𠮷田"}, {"MarkBeforeBeyondTheBmp", u"\uFEFF𠮷田"},
};

void PrintTo(const StoredText& text, std::ostream* out) {  // NOLINT(readability-identifier-naming)
    *out << text.what;
}

class StoredName : public Site, public testing::WithParamInterface<StoredText> {
protected:
    void SetUp() override {
        Site::SetUp();
        prepare({1}, 1);
        // Written as bytes, so that the way in is not the code under test.
        sql("update t_pavex set xm1 = cast(x'" + name().toUtf8().toHex().toStdString() + "' as text)");
        start();
    }

    // Through a view, for QString::fromUtf16 would drop a leading mark as well.
    static QString name() { return QStringView(GetParam().text).toString(); }
    QByteArray stored_bytes() { return query("select hex(xm1) from t_pavex").toLatin1(); }
};

TEST_P(StoredName, IsShownAsStoredAndItsGroupIsDrawn) {
    EXPECT_EQ(rows("dw_2").get(1, "xm1").text(), name());
    draw(1);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(query("select kc1 from t_pavex"), "1");
    EXPECT_EQ(stored_bytes(), name().toUtf8().toHex().toUpper());
}

TEST_P(StoredName, LeavesWithTheWholeRoster) {
    click("pb_8");
    click("pb_5");
    EXPECT_EQ(said(), "保存成功!");
    EXPECT_EQ(query("select count(*) from t_pavex"), "0");
}

INSTANTIATE_TEST_SUITE_P(Texts, StoredName, testing::ValuesIn(stored_texts),
                         [](const testing::TestParamInfo<StoredText>& info) { return info.param.what; });

}  // namespace
}  // namespace pavex
