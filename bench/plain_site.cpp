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

}  // namespace

PlainSite::PlainSite(int groups) : groups_(groups) {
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
        run("insert into t_pavex (xh, xm1, xm2) values (" + std::to_string(group) + ", '" + random_name(chance) +
            "', '" + random_name(chance) + "')");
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
