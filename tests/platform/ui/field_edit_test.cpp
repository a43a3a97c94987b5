/*
 * Compares pictures of one field: first as it looks when its value is read from the database, then
 * after the same value is typed in and the editing is ended in different ways.
 */
#include <QLineEdit>

#include "support/site.h"

namespace pavex {
namespace {

using FieldEditTest = Site;

TEST_F(FieldEditTest, AFieldShowsTheStartOfItsValueOnceTheEditingIsOver) {
    // The largest first room number is wider than its field.
    sql("update t_kdxx set kskch = 2147483647");
    start();
    // Taken before anything is typed, so it holds the look that each case below must match pixel
    // for pixel.
    const QImage as_read = find("kskch")->grab().toImage();

    struct Case {
        const char* done;
        const char* stored;  ///< before the operator types 2147483647 over it
        std::function<void()> ends_editing;
    };
    const Case cases[] = {
        {"Tab", "1", [] { type("\t"); }},
        {"Enter", "1", [] { type("\n"); }},
        {"a click into another field", "1", [this] { click("kdmc"); }},
        {"a save", "1", [this] { click("pb_1"); }},
        {"刷新 after a save", "1", [this] { click("pb_1"), click("pb_2"); }},
        {"a click into another field with nothing changed", "2147483647", [this] { click("kdmc"); }},
        {"刷新 with nothing changed", "2147483647", [this] { click("pb_2"); }},
    };
    for (const Case& each : cases) {
        // The last two cases store the very number that is then typed, so the editing ends with
        // the value unchanged.
        sql("update t_kdxx set kskch = " + std::string(each.stored));
        start();
        enter("kskch", "2147483647");
        each.ends_editing();
        EXPECT_EQ(find("kskch")->grab().toImage(), as_read) << each.done;
        // The picture covers only the part that fits the field, so the whole text is compared too.
        EXPECT_EQ(find<QLineEdit>("kskch")->text(), "2147483647") << each.done;
    }
    said();
}

}  // namespace
}  // namespace pavex
