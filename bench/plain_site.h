#pragma once

#include <sqlite3.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace pavex::bench {

/// A data folder with 9 drawn sessions of 999 named rooms, reached through SQLite's own calls and nothing of ours: the
/// references are measured here.
class PlainSite {
public:
    static constexpr int rooms = 999;

    /// The names of the groups: all plain Chinese; every third group's such that a sheet's line of it needs a text of
    /// its own in the PDF, beside its font's map; or each in one of 31 scripts.
    enum class Names { Plain, EveryThirdOwnText, ManyScripts };

    explicit PlainSite(int groups, Names names = Names::Plain);

    QString folder() const { return folder_.path(); }
    int groups() const { return groups_; }

    void run(const std::string& sql);
    /// How many groups pass a condition.
    int count(const std::string& condition);

    /// Has all groups take part in all sessions, and leaves results in the first so many.
    void draw_up_to(int last_session);

    /// Fetches every value of the groups table.
    void read_groups();
    /// Sets columns of every group, one prepared update for each, and commits.
    void update_groups(const std::vector<std::string>& columns, int value);

private:
    using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

    Statement prepare(const std::string& sql);
    void insert_groups();

    QTemporaryDir folder_;
    int groups_;
    Names names_;
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> database_{nullptr, sqlite3_close};
};

}  // namespace pavex::bench
