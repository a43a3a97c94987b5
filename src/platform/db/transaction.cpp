#include "platform/db/transaction.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <unordered_map>

#include "platform/db/connect_string.h"
#include "platform/system/descriptor.h"

namespace pavex {
namespace {

/// How long a statement waits for another program to let go of the file.
constexpr int patience_ms = 2000;

/// SQLite takes no path beyond 512 bytes, the name of the journal included.
constexpr int longest_path = 480;

using Handle = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

/// "select top N ..." in SQLite's words; any other statement as it is.
QByteArray in_sqlite_dialect(const std::string& sql) {
    static const QRegularExpression top("^\\s*select\\s+top\\s+(\\d+)\\s(.*)$",
                                        QRegularExpression::CaseInsensitiveOption);
    return QString::fromStdString(sql).replace(top, "select \\2 limit \\1").toUtf8();
}

int bind_value(sqlite3_stmt* statement, int position, const Value& value) {
    if (value.is_null()) return sqlite3_bind_null(statement, position);
    if (const auto number = value.number()) return sqlite3_bind_int(statement, position, *number);
    const QByteArray text = value.text().toUtf8();
    return sqlite3_bind_text(statement, position, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

Value column_value(sqlite3_stmt* statement, int column) {
    sqlite3_value* cell = sqlite3_column_value(statement, column);
    const int type = sqlite3_value_type(cell);
    if (type == SQLITE_NULL) return {};
    if (type == SQLITE_INTEGER && std::in_range<int>(sqlite3_value_int64(cell))) return sqlite3_value_int(cell);

    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(cell));
    const std::string_view text(bytes, sqlite3_value_bytes(cell));
    // Most texts are check-box values; as literals they take no memory of their own.
    if (text == "0") return QStringLiteral("0");
    if (text == "1") return QStringLiteral("1");
    const QByteArrayView stored(text.data(), static_cast<qsizetype>(text.size()));
    // QString::fromUtf8 drops a leading U+FEFF. A name read back without it no longer finds its row when it is saved.
    if (!stored.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(stored);
    QStringDecoder as_stored(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return QString(as_stored.decode(stored));
}

}  // namespace

DbError DbError::row_gone() {
    return {SQLITE_NOTFOUND, "要保存的记录已经不在数据库中，请刷新后重试。"};
}

/// The open file and the statements prepared on it.
class Transaction::Connection {
public:
    explicit Connection(const QFileInfo& file)
        : folder_(::open(QFile::encodeName(file.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
        QByteArray path = QFile::encodeName(file.absoluteFilePath());
        if (path.size() > longest_path) {
            path = "/proc/self/fd/" + QByteArray::number(folder_.number()) + '/' + QFile::encodeName(file.fileName());
        }
        sqlite3* opened = nullptr;
        sqlite3_open_v2(path.constData(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        handle_.reset(opened);
    }

    sqlite3* handle() const { return handle_.get(); }

    DbError last_error() const {
        return {sqlite3_extended_errcode(handle()), QString::fromUtf8(sqlite3_errmsg(handle()))};
    }

    /// The statement, prepared at its first use; null if the database refuses it.
    sqlite3_stmt* prepared(const std::string& sql) {
        if (const auto known = statements_.find(sql); known != statements_.end()) return known->second.get();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle(), in_sqlite_dialect(sql).constData(), -1, &statement, nullptr);
        if (statement) statements_.emplace(sql, Statement(statement, sqlite3_finalize));
        return statement;
    }

private:
    Descriptor folder_;
    Handle handle_{nullptr, sqlite3_close_v2};
    std::unordered_map<std::string, Statement> statements_;
};

Transaction::Transaction() = default;
Transaction::~Transaction() = default;

DbResult<Done> Transaction::connect(const QString& connect_string) {
    auto outcome = open(connect_value(connect_string, "DBQ"), connect_value(connect_string, "PWD"));
    if (outcome) outcome = check_file();
    if (!outcome) disconnect();
    return outcome;
}

DbResult<Done> Transaction::create(const QString& path, const QString& password) {
    return open(path, password);
}

void Transaction::disconnect() {
    connection_.reset();
}

DbResult<Done> Transaction::open(const QString& path, const QString& password) {
    connection_ = std::make_unique<Connection>(QFileInfo(path));
    sqlite3* handle = connection_->handle();
    if (sqlite3_errcode(handle) != SQLITE_OK) return connection_->last_error();

    const QByteArray key = password.toUtf8();
    if (!key.isEmpty() && sqlite3_key(handle, key.constData(), static_cast<int>(key.size())) != SQLITE_OK) {
        return connection_->last_error();
    }
    sqlite3_busy_timeout(handle, patience_ms);

    // "extra" also syncs the folder once the journal is gone; else a power cut could bring it back and undo a commit.
    const auto synchronous = run("pragma synchronous = extra");
    if (!synchronous) return synchronous.error();
    return Done{};
}

DbResult<Done> Transaction::check_file() {
    const auto tables = select_value("select count(*) from sqlite_master");
    if (!tables) return tables.error();
    if (*tables == 0) return DbError{SQLITE_NOTADB, sqlite3_errstr(SQLITE_NOTADB)};

    const auto verdict = select_value("pragma quick_check(1)");
    if (!verdict) return verdict.error();
    if (*verdict != "ok") return DbError{SQLITE_CORRUPT, verdict->text()};
    return Done{};
}

DbResult<std::vector<Record>> Transaction::run(const std::string& sql, std::span<const Value> values) {
    if (!connection_) return DbError{SQLITE_MISUSE, "没有连接数据库。"};
    sqlite3_stmt* statement = connection_->prepared(sql);
    if (!statement) return connection_->last_error();
    // A statement that is not reset would keep its lock on the file.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_reset)> reset(statement, sqlite3_reset);

    int position = 0;
    for (const Value& value : values) {
        if (bind_value(statement, ++position, value) != SQLITE_OK) return connection_->last_error();
    }

    std::vector<Record> records;
    int step = SQLITE_OK;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        Record& record = records.emplace_back();
        record.reserve(columns);
        for (int column = 0; column < columns; ++column) record.push_back(column_value(statement, column));
    }
    if (step != SQLITE_DONE) return connection_->last_error();
    return records;
}

DbResult<std::vector<Record>> Transaction::select(const std::string& sql) {
    return run(sql);
}

DbResult<Value> Transaction::select_value(const std::string& sql) {
    const auto records = run(sql);
    if (!records) return records.error();
    return records->empty() ? Value() : records->front().front();
}

DbResult<Done> Transaction::write(const std::string& sql, std::span<const Value> values) {
    if (!in_transaction()) {
        if (const auto begun = run("begin immediate"); !begun) return begun.error();
    }
    if (const auto written = run(sql, values); !written) return written.error();
    return Done{};
}

DbResult<Done> Transaction::change(const std::string& sql, std::span<const Value> values) {
    auto written = write(sql, values);
    if (written && sqlite3_changes(connection_->handle()) == 0) return DbError::row_gone();
    return written;
}

DbResult<Done> Transaction::define(const std::string& sql) {
    return write(sql, {});
}

Value Transaction::last_row_id() const {
    const sqlite3_int64 id = sqlite3_last_insert_rowid(connection_->handle());
    return std::in_range<int>(id) ? Value(static_cast<int>(id)) : Value(QString::number(id));
}

DbResult<Done> Transaction::commit_after(DbResult<Done> writes) {
    auto outcome = writes ? commit() : std::move(writes);
    if (!outcome) rollback();
    return outcome;
}

DbResult<Done> Transaction::commit() {
    if (!in_transaction()) return Done{};
    const auto committed = run("commit");
    // The folder is synced last, when the change is in the file and can no longer be taken back. To call that a
    // failure would have the operator store the same rows a second time.
    if (!committed && committed.error().code != SQLITE_IOERR_DIR_FSYNC) return committed.error();
    return Done{};
}

void Transaction::rollback() {
    // Should the rollback itself fail, its journal stays, and the next read of the file completes it.
    if (in_transaction()) static_cast<void>(run("rollback"));
}

bool Transaction::in_transaction() const {
    return connection_ && sqlite3_get_autocommit(connection_->handle()) == 0;
}

}  // namespace pavex
