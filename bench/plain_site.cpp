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
        insert += is_own ? name_with_own_text(chance, false) : random_name(chance);
        insert += "', '";
        insert += is_own ? name_with_own_text(chance, true) : random_name(chance);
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
