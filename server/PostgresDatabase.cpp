// The PostgreSQL engine behind the service's database layer, through libpq. Statements are
// prepared on the server once per connection; parameters go as text (byte strings in binary),
// results come back as text. The fixed SQL texts number their parameters ?1, ?2, ... like
// SQLite's; they become $1, $2, ... here.
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "server/Database.h"

namespace catalogue {
namespace {

// ?N outside quoted text becomes $N.
std::string Numbered(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (char c : sql) {
        // A doubled quote inside a literal needs no case of its own: in 'it''s ?' the second quote
        // closes the literal and the third opens it again, so the ? is still copied unchanged.
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            c = '$';
        }
        out += c;
    }
    return out;
}

// Parameters are gathered first, and the first Step sends them to the server. The whole result
// then stays here while later Steps move row_ through it, so values bound after that Step have no
// effect until Reset has dropped the result. The connection is borrowed and must outlive the
// statement's use.
class PostgresStatement final : public PreparedStatement {
public:
    // Every parameter starts as NULL, so one that is not bound before Step is sent as NULL.
    PostgresStatement(PGconn* db, std::string name, int params)
        : db_(db),
          name_(std::move(name)),
          values_(static_cast<std::size_t>(params)),
          is_null_(static_cast<std::size_t>(params), true),
          binary_(static_cast<std::size_t>(params), 0)
    {}
    ~PostgresStatement() override { PQclear(result_); }

    void Bind(int index, std::int64_t value) override { Set(index, std::to_string(value), 0); }
    void Bind(int index, std::string_view text) override { Set(index, std::string(text), 0); }
    void Bind(int index, std::span<const unsigned char> blob) override
    {
        Set(index, std::string(reinterpret_cast<const char*>(blob.data()), blob.size()), 1);
    }
    // The old text and format flag stay in their slots; Execute passes a null pointer for this
    // parameter, and libpq then ignores both.
    void BindNull(int index) override { is_null_[Slot(index)] = true; }

    bool Step() override
    {
        if (result_ == nullptr)
            Execute();
        // Execute leaves row_ at -1, so the first increment lands on row 0. With two rows, Step
        // returns true, true, then false; further calls stay false without running the statement
        // again.
        return ++row_ < PQntuples(result_);
    }
    void Reset() override
    {
        PQclear(result_);
        result_ = nullptr;
        row_ = -1;
        // Marking the parameters NULL keeps the values of the last run from slipping into the next
        // one.
        std::fill(is_null_.begin(), is_null_.end(), true);
    }
    std::int64_t Int(int column) const override
    {
        // A NULL column reads as empty text, which strtoll turns into 0; IsNull tells it from a
        // real 0.
        const char* v = PQgetvalue(result_, row_, column);
        if (v[0] == 't')
            return 1; // a boolean
        // Booleans arrive as the letters t and f, which strtoll would both read as 0.
        if (v[0] == 'f')
            return 0;
        return std::strtoll(v, nullptr, 10);
    }
    std::string Text(int column) const override
    {
        return {PQgetvalue(result_, row_, column), static_cast<std::size_t>(PQgetlength(result_, row_, column))};
    }
    bool IsNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }

    int Changes() const override { return changes_; }

private:
    std::size_t Slot(int index)
    {
        // Parameters count from 1 and the vectors from 0: with two parameters, 1 and 2 map to
        // slots 0 and 1, while 0 and 3 throw.
        if (index < 1 || static_cast<std::size_t>(index) > values_.size())
            throw DatabaseError("bind: no such parameter");
        return static_cast<std::size_t>(index - 1);
    }
    void Set(int index, std::string value, int binary)
    {
        const std::size_t i = Slot(index);
        values_[i] = std::move(value);
        is_null_[i] = false;
        // The format is written on each bind, so a slot that held a blob goes back to text when
        // text is bound to it.
        binary_[i] = binary;
    }
    void Execute()
    {
        std::vector<const char*> values(values_.size());
        std::vector<int> lengths(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            // An empty string still has a non-null data pointer, so it reaches the server as empty
            // text and not as NULL. The pointers borrow from values_, which stays unchanged during
            // the call.
            values[i] = is_null_[i] ? nullptr : values_[i].data();
            // libpq reads the lengths for binary parameters only; text ends at its terminating
            // zero.
            lengths[i] = static_cast<int>(values_[i].size());
        }
        result_ = PQexecPrepared(db_, name_.c_str(), static_cast<int>(values.size()), values.data(), lengths.data(),
                                 binary_.data(), 0);
        const auto status = PQresultStatus(result_);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // The message belongs to the result, so it is copied before PQclear. Setting result_
            // to null lets a later Step execute again and keeps the destructor from clearing it
            // twice.
            std::string message = PQresultErrorMessage(result_);
            PQclear(result_);
            result_ = nullptr;
            throw DatabaseError("step: " + message);
        }
        // The count is empty for commands that have none, such as CREATE TABLE, and Changes then
        // gives 0.
        const char* count = PQcmdTuples(result_);
        changes_ = count[0] != '\0' ? std::atoi(count) : 0;
        row_ = -1;
    }

    PGconn* db_;
    std::string name_;
    std::vector<std::string> values_;
    std::vector<bool> is_null_;
    std::vector<int> binary_;
    PGresult* result_ = nullptr;
    int row_ = -1;
    int changes_ = 0;
};

// The highest ?N of a fixed SQL text.
int ParameterCount(std::string_view sql)
{
    int most = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        // Works on the text after Numbered has run, hence the $. For "a = $2 OR b = $1 OR c = $2"
        // the result is 2: a repeated number needs one slot.
        if (sql[i] != '$')
            continue;
        int n = 0;
        std::size_t j = i + 1;
        while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
            n = n * 10 + (sql[j++] - '0');
        most = std::max(most, n);
    }
    return most;
}

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(PGconn* db) : db_(db) {}
    ~PostgresConnection() override
    {
        // Cached statements are dropped while the connection they point to is still open.
        ClearCache();
        PQfinish(db_);
    }

    Engine engine() const override { return Engine::PostgreSql; }

    void Exec(const char* sql) override
    {
        // Without parameters, PQexec accepts several statements separated by semicolons. If it
        // returns null, PQresultStatus reports a fatal error, so that case throws too.
        PGresult* result = PQexec(db_, sql);
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw DatabaseError(message);
        }
        PQclear(result);
    }

protected:
    std::unique_ptr<PreparedStatement> Compile(std::string_view sql) override
    {
        const std::string text = Numbered(sql);
        std::string name = "s";
        // The server keeps prepared statements by name for the whole session, so each gets a new
        // one: s1, s2 and so on. A failed prepare uses up its number.
        name += std::to_string(++prepared_);
        // No parameter types are given; the server infers them from the way the statement uses
        // each parameter.
        PGresult* result = PQprepare(db_, name.c_str(), text.c_str(), 0, nullptr);
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw DatabaseError("prepare: " + message);
        }
        PQclear(result);
        return std::make_unique<PostgresStatement>(db_, name, ParameterCount(text));
    }

private:
    PGconn* db_;
    int prepared_ = 0;
};

} // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& url, std::string& error)
{
    PGconn* db = PQconnectdb(url.c_str());
    if (PQstatus(db) != CONNECTION_OK) {
        error = PQerrorMessage(db);
        // libpq ends its messages with a newline, which is trimmed for the caller.
        while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
            error.pop_back();
        // A failed attempt still returns an object that has to be released.
        PQfinish(db);
        return nullptr;
    }
    // From here the wrapper owns db, so a failing Exec closes it when the function returns.
    auto connection = std::make_unique<PostgresConnection>(db);
    try {
        // Notices (a table that already exists, and so on) are not the service's to print.
        connection->Exec("SET client_min_messages = warning");
    } catch (const DatabaseError& e) {
        error = e.what();
        return nullptr;
    }
    return connection;
}

} // namespace catalogue
