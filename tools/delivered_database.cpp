/*
 * Builds a new site's database in a temporary draft beside its final path and renames the draft
 * once the tables and the settings row are stored. A failure at any step returns before the
 * rename, and the draft is then deleted with its object. The initial lock password is hashed
 * first, and only the hash goes into the table definitions.
 */
#include "delivered_database.h"

#include <QDir>
#include <QTemporaryFile>

#include "forms/forms.h"
#include "platform/data/data_store.h"
#include "platform/system/password_hash.h"

namespace pavex {
namespace {

// Each piece begins with a comma, so the result can only follow a column already written.
std::string for_each_session(const std::string& column) {
    std::string columns;
    for (const int session : sessions) columns += ", " + of_session(column, session);
    return columns;
}

/// No table has a unique key: the operator may save twin rows and rows without a number.
std::vector<std::string> schema(const QString& password_hash) {
    // Both password columns take this default, so a row inserted without them starts with the
    // hash.
    const std::string password = " text default '" + password_hash.toStdString() + "'";
    return {
        "create table t_kdxx (kddm varchar(10), kdmc varchar(100), ksmc varchar(100), kskch integer" +
            for_each_session("kc# integer") + ", cqfs char(1), cq_mm" + password + ", qc_mm" + password + ")",
        "create table t_pavex (xh integer, xm1 varchar(20), xm2 varchar(20)" + for_each_session("cq# char(1)") +
            for_each_session("by# char(1)") + for_each_session("kc# integer default -1") + ")",
        "create table t_kcxx (xh integer, kcmc varchar(20))",
    };
}

// The connection is local, so it is destroyed before the caller renames the file.
DbResult<Done> fill(const QString& path, const QString& database_password, const QString& password_hash) {
    Transaction database;
    if (auto created = database.create(path, database_password); !created) return created;
    for (const std::string& table : schema(password_hash)) {
        if (auto defined = database.define(table); !defined) return defined;
    }

    DataStore settings(d_kdkc());
    settings.set_trans_object(database);
    if (auto read = settings.retrieve(); !read) return read;
    settings.append_rows({new_site_settings()});
    return settings.save();
}

}  // namespace

Result<Done, QString> deliver_database(const QString& folder, const Installation& installation) {
    const QString path = QDir(folder).absoluteFilePath(database_file_name);
    if (QFile::exists(path)) return path + " exists already and is left as it is";

    const auto password_hash = hash_password(installation.initial_lock_password);
    if (!password_hash) return QString("out of memory");

    // The file gets its name only when it is complete, and renaming refuses a name that is taken.
    QTemporaryFile draft(path + ".XXXXXX");
    // The folder must exist before the draft can open in it; || keeps that order.
    if (!QDir().mkpath(folder) || !draft.open()) return "cannot write into " + folder;
    if (const auto filled = fill(draft.fileName(), installation.database_password, *password_hash); !filled) {
        return filled.error().text;
    }
    if (!draft.rename(path)) return draft.errorString();
    // The object still owns the file under its new name, and its destructor would otherwise delete
    // the delivered database.
    draft.setAutoRemove(false);
    return Done{};
}

}  // namespace pavex
