#include "plain_site.h"

#include <QRandomGenerator>

#include "delivered_database.h"
#include "figure.h"
#include "forms/sessions.h"

namespace pavex::bench {
namespace {

std::string random_name(QRandomGenerator& chance) {
    const auto one_of = [&](QStringView characters) { return characters[chance.bounded(characters.size())]; };
    const QStringView given = u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华文辉玲鹏宇浩凯婷雪琳晨欣怡博轩䶮";
    QString name = one_of(u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹");
    return name.append(one_of(given)).append(one_of(given)).toStdString();
}

/// A name whose glyphs read otherwise by their font's map than in this place, as the random rosters of the tests make
/// them: a selector of a variant or a joiner among ideographs; Arabic with its marks, pointed Hebrew, a flag.
std::string name_with_own_text(QRandomGenerator& chance, bool is_second) {
    const auto one_of = [&](QStringView characters) { return characters[chance.bounded(characters.size())]; };
    const auto ideograph = [&] { return QChar(static_cast<char16_t>(0x4E00 + chance.bounded(0x5200))); };
    const QStringView surnames = u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹";
    QString name = QString(one_of(surnames));
    switch (chance.bounded(is_second ? 4 : 3)) {
        case 0:
            return name.append(QChar(static_cast<char16_t>(0xFE00 + chance.bounded(3))))
                .append(ideograph())
                .toStdString();
        case 1: return name.append(QString::fromUcs4(U"\U000E0100")).append(ideograph()).toStdString();
        case 2:
            if (!is_second) return name.append(ideograph()).append(QChar(0x200D)).append(ideograph()).toStdString();
            // Arabic, a haraka on every other letter, and now and then a shadda.
            name.clear();
            for (int letter = 0, letters = 3 + chance.bounded(3); letter < letters; ++letter) {
                name += one_of(u"ابتثجحخدذرزسشصضطظعغفقكلمنهوي");
                if (chance.bounded(4) == 0) name += QChar(0x0651);
                if (chance.bounded(2) == 0) name += one_of(u"\u064B\u064C\u064D\u064E\u064F\u0650\u0652");
            }
            return name.toStdString();
        default:
            if (chance.bounded(3) == 0) return "王🇨🇳";
            // Hebrew, each letter with a point.
            name.clear();
            for (int letter = 0, letters = 2 + chance.bounded(4); letter < letters; ++letter) {
                name += QChar(static_cast<char16_t>(0x05D0 + chance.bounded(27)));
                name += QChar(static_cast<char16_t>(0x05B0 + chance.bounded(10)));
            }
            return name.toStdString();
    }
}

/// A script: the range of its letters, and the range of the signs that may follow a letter, none where it is empty.
struct Script {
    char32_t first_letter, last_letter, first_sign, last_sign;
};

/// Han (the BMP and Extension B), Latin (with marks apart), Greek, Cyrillic, Armenian, Georgian, Hebrew, Arabic,
/// Thaana, ten scripts of India and Sri Lanka, Thai, Lao, Tibetan, Myanmar, Ethiopic, Cherokee, Khmer, Mongolian,
/// Hangul and Yi.
constexpr Script scripts[] = {
    {0x4E00, 0x9FFF, 0, 0},
    {0x20000, 0x2A6DF, 0, 0},
    {0x61, 0x7A, 0, 0},
    {0x61, 0x7A, 0x300, 0x309},
    {0x3B1, 0x3C9, 0, 0},
    {0x430, 0x44F, 0, 0},
    {0x561, 0x586, 0, 0},
    {0x10D0, 0x10F0, 0, 0},
    {0x5D0, 0x5EA, 0x5B0, 0x5B9},
    {0x628, 0x64A, 0x64B, 0x652},
    {0x780, 0x7A5, 0x7A6, 0x7B0},
    {0x915, 0x939, 0x93E, 0x94C},
    {0x995, 0x9B9, 0x9BE, 0x9CC},
    {0xA15, 0xA39, 0xA3E, 0xA4C},
    {0xA95, 0xAB9, 0xABE, 0xACC},
    {0xB15, 0xB39, 0xB3E, 0xB4C},
    {0xB95, 0xBB9, 0xBBE, 0xBCC},
    {0xC15, 0xC39, 0xC3E, 0xC4C},
    {0xC95, 0xCB9, 0xCBE, 0xCCC},
    {0xD15, 0xD39, 0xD3E, 0xD4C},
    {0xD9A, 0xDC6, 0xDCF, 0xDDF},
    {0xE01, 0xE2E, 0xE34, 0xE3A},
    {0xE81, 0xEAE, 0xEB4, 0xEBC},
    {0xF40, 0xF6A, 0xF71, 0xF7D},
    {0x1000, 0x102A, 0x102B, 0x1035},
    {0x1200, 0x1357, 0, 0},
    {0x13A0, 0x13F4, 0, 0},
    {0x1780, 0x17A2, 0x17B6, 0x17C5},
    {0x1820, 0x1877, 0, 0},
    {0xAC00, 0xD7A3, 0, 0},
    {0xA000, 0xA48C, 0, 0},
};

static_assert(std::size(scripts) == 31);

/// A name of two to five letters of one of the scripts, each letter followed by a sign now and then.
std::string name_in_a_script(QRandomGenerator& chance) {
    const Script& script = scripts[chance.bounded(static_cast<int>(std::size(scripts)))];
    const auto in = [&](char32_t first, char32_t last) {
        for (;;) {
            const auto character = static_cast<char32_t>(first + chance.bounded(static_cast<int>(last - first + 1)));
            if (QChar::category(character) != QChar::Other_NotAssigned) return character;
        }
    };
    std::u32string name;
    for (int letter = 0, letters = 2 + chance.bounded(4); letter < letters; ++letter) {
        name += in(script.first_letter, script.last_letter);
        if (script.first_sign != 0 && chance.bounded(2) == 0) name += in(script.first_sign, script.last_sign);
    }
    return QString::fromUcs4(name.data(), static_cast<qsizetype>(name.size())).toStdString();
}

}  // namespace

PlainSite::PlainSite(int groups, Names names) : groups_(groups), names_(names) {
    require(bool(deliver_database(folder(), {})), "a database is delivered");
    sqlite3* opened = nullptr;
    sqlite3_open(qUtf8Printable(folder_.filePath(database_file_name)), &opened);
    database_.reset(opened);
    // As durable as the program's own commits.
    run("pragma synchronous = extra");

    // Without passwords the prompt has no hash to check.
    run("update t_kdxx set cq_mm = '', qc_mm = ''");
    for (const int session : sessions) run(of_session("update t_kdxx set kc# = ", session) + std::to_string(rooms));
    insert_groups();
    run("insert into t_kcxx select xh, '教学楼' || xh from t_pavex where xh <= " + std::to_string(rooms));
    draw_up_to(sessions.back());
}

void PlainSite::insert_groups() {
    QRandomGenerator chance(1);
    run("begin");
    for (int group = 1; group <= groups_; ++group) {
        const bool is_own = names_ == Names::EveryThirdOwnText && group % 3 == 0;
        std::string insert = "insert into t_pavex (xh, xm1, xm2) values (" + std::to_string(group) + ", '";
        const auto name = [&](bool is_second) {
            if (names_ == Names::ManyScripts) return name_in_a_script(chance);
            return is_own ? name_with_own_text(chance, is_second) : random_name(chance);
        };
        insert += name(false);
        insert += "', '";
        insert += name(true);
        run(insert + "')");
    }
    run("commit");
}

void PlainSite::run(const std::string& sql) {
    require(sqlite3_exec(database_.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sql.c_str());
}

PlainSite::Statement PlainSite::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    require(sqlite3_prepare_v2(database_.get(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK, sql.c_str());
    return {statement, sqlite3_finalize};
}

int PlainSite::count(const std::string& condition) {
    const Statement select = prepare("select count(*) from t_pavex where " + condition);
    sqlite3_step(select.get());
    return sqlite3_column_int(select.get(), 0);
}

void PlainSite::draw_up_to(int last_session) {
    const std::string place = "(xh + 97 * #) % " + std::to_string(groups_) + " + 1";
    const std::string room = "case when " + place + " <= " + std::to_string(rooms) + " then " + place + " else 0 end";
    std::string settings;
    for (const int session : sessions) {
        settings += of_session(", cq# = '1', by# = '0', kc# = " + (session <= last_session ? room : "-1"), session);
    }
    run("update t_pavex set" + settings.substr(1));
}

void PlainSite::read_groups() {
    const Statement select = prepare("select * from t_pavex");
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(select.get()); ++column) {
            if (sqlite3_column_type(select.get(), column) == SQLITE_INTEGER) {
                sqlite3_column_int(select.get(), column);
            } else {
                sqlite3_column_text(select.get(), column);
            }
        }
    }
}

void PlainSite::update_groups(const std::vector<std::string>& columns, int value) {
    std::string settings;
    for (const std::string& column : columns) settings += ", " + column + " = ?";
    const Statement update = prepare("update t_pavex set" + settings.substr(1) + " where rowid = ?");
    run("begin immediate");
    for (int group = 1; group <= groups_; ++group) {
        int position = 1;
        for (; position <= std::ssize(columns); ++position) sqlite3_bind_int(update.get(), position, value);
        sqlite3_bind_int(update.get(), position, group);
        require(sqlite3_step(update.get()) == SQLITE_DONE, "a plain update works");
        sqlite3_reset(update.get());
    }
    run("commit");
}

}  // namespace pavex::bench
