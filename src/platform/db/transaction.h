#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/value.h"

namespace pavex {

struct DbError {
    int code = 0;
    QString text;

    /// The failure of a write that found no row to change.
    static DbError row_gone();
};

template <class T>
using DbResult = Result<T, DbError>;

using Record = std::vector<Value>;

/// A database session without automatic commit: the first write opens a transaction, which lasts until
/// commit_after(). Outside a transaction the session holds no lock.
class Transaction {
public:
    Transaction();
    ~Transaction();

    /// Opens the file that the connect string names under DBQ with the password under PWD. A file that is missing,
    /// foreign or damaged is refused and left as it is.
    DbResult<Done> connect(const QString& connect_string);

    /// Makes a database of an existing empty file; without a password it is not encrypted.
    DbResult<Done> create(const QString& path, const QString& password);

    /// Ends the session; what was not committed is dropped.
    void disconnect();

    DbResult<std::vector<Record>> select(const std::string& sql);

    /// The first value of the statement's first row; null if it finds no row.
    DbResult<Value> select_value(const std::string& sql);

    /// Runs a statement that writes, with the values bound to its question marks. It fails if it changes no row.
    DbResult<Done> change(const std::string& sql, std::span<const Value> values);

    /// Runs a statement that changes the structure of the database.
    DbResult<Done> define(const std::string& sql);

    /// The identity (`rowid`) of the row inserted last.
    Value last_row_id() const;

    /// Ends the transaction: commits it if its writes succeeded, and rolls it back if they or the commit failed.
    DbResult<Done> commit_after(DbResult<Done> writes);

private:
    class Connection;

    DbResult<Done> commit();
    void rollback();
    DbResult<Done> open(const QString& path, const QString& password);
    DbResult<Done> check_file();
    DbResult<std::vector<Record>> run(const std::string& sql, std::span<const Value> values = {});
    DbResult<Done> write(const std::string& sql, std::span<const Value> values);
    bool in_transaction() const;

    std::unique_ptr<Connection> connection_;
};

}  // namespace pavex
