#include "server/Database.h"

#include <utility>

namespace catalogue {
namespace {

std::uint32_t Fold(std::uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE)
        return c == 0xD7 ? c : c + 0x20;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) != 0 ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    return c;
}

void AppendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string CaseFold(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(Fold(c));
            ++i;
            continue;
        }
        // Two-byte sequences cover every letter folded here; anything else is copied as it is.
        if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const std::uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            if (cp >= 0x80) {
                AppendUtf8(out, Fold(cp));
                i += 2;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::pair<std::string, std::string> CaseFoldPairs()
{
    std::pair<std::string, std::string> out;
    for (std::uint32_t c = 0; c < 0x800; ++c) {
        if (Fold(c) == c)
            continue;
        AppendUtf8(out.first, c);
        AppendUtf8(out.second, Fold(c));
    }
    return out;
}

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement()
{
    if (stmt_ != nullptr)
        stmt_->Reset();
}

Statement& Statement::Bind(int index, std::int64_t value)
{
    stmt_->Bind(index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text)
{
    stmt_->Bind(index, text);
    return *this;
}

Statement& Statement::Bind(int index, std::span<const unsigned char> blob)
{
    stmt_->Bind(index, blob);
    return *this;
}

Statement& Statement::BindNull(int index)
{
    stmt_->BindNull(index);
    return *this;
}

bool Statement::Step() { return stmt_->Step(); }

void Statement::Run()
{
    while (Step()) {}
}

Statement Connection::Prepare(std::string_view sql)
{
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end())
        it = cache_.emplace(std::string(sql), Compile(sql)).first;
    return Statement(it->second.get());
}

Transaction::Transaction(Connection& connection) : turn_(connection.WriteTurn()), connection_(connection)
{
    connection_.Exec(connection_.BeginWrite());
}

Transaction::~Transaction()
{
    if (!done_) {
        try {
            connection_.Exec("ROLLBACK");
        } catch (const DatabaseError&) {
            // Nothing more can be done; the connection rolls back on close anyway.
        }
    }
}

void Transaction::Commit()
{
    connection_.Exec("COMMIT");
    done_ = true;
}

std::unique_ptr<Connection> OpenConnection(const std::string& url, std::string& error)
{
    constexpr std::string_view kSqlite = "sqlite:";
    if (url.starts_with(kSqlite))
        return OpenSqlite(url.substr(kSqlite.size()), error);
    if (url.starts_with("postgresql://") || url.starts_with("postgres://"))
        return OpenPostgres(url, error);
    error = "unknown kind of database address (expected sqlite:PATH or postgresql://...)";
    return nullptr;
}

std::string ShownDatabase(const std::string& url)
{
    std::string shown = url;
    // scheme://user:password@host/...: the password goes.
    const auto scheme = shown.find("://");
    const auto at = shown.find('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
        const auto colon = shown.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at)
            shown.replace(colon + 1, at - colon - 1, "***");
    }
    return "'" + shown + "'";
}

ConnectionPool::Lease::~Lease()
{
    if (connection_)
        pool_->Release(std::move(connection_));
}

std::unique_ptr<ConnectionPool> ConnectionPool::Open(const std::string& url, std::size_t size, std::string& error)
{
    std::unique_ptr<ConnectionPool> pool(new ConnectionPool());
    for (std::size_t i = 0; i < size; ++i) {
        auto connection = OpenConnection(url, error);
        if (!connection)
            return nullptr;
        pool->idle_.push_back(std::move(connection));
    }
    return pool;
}

ConnectionPool::Lease ConnectionPool::Acquire()
{
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !idle_.empty(); });
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return {*this, std::move(connection)};
}

void ConnectionPool::Release(std::unique_ptr<Connection> connection)
{
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(connection));
    }
    available_.notify_one();
}

void ForgetStaleRows(Connection& db, std::atomic<std::int64_t>& due, std::int64_t now_ms, const char* sql,
                     std::int64_t before)
{
    std::int64_t next = due.load();
    if (now_ms < next || !due.compare_exchange_strong(next, now_ms + 60'000))
        return;
    try {
        Statement s = db.Prepare(sql);
        s.Bind(1, before);
        s.Run();
    } catch (const DatabaseError&) {}
}

} // namespace catalogue
