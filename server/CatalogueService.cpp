// The routes of the service and their answers: queries and forms in, JSON out, the request log,
// and the serving loop that stops cleanly on SIGINT or SIGTERM.
#include "server/CatalogueService.h"

#include <pthread.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include "server/AccountService.h"
#include "server/AccountStore.h"
#include "server/AnswerCache.h"
#include "server/CatalogueStore.h"
#include "server/Database.h"
#include "server/HttpServer.h"
#include "server/JsonWriter.h"
#include "server/LogWriter.h"
#include "server/MediaLibrary.h"

namespace catalogue {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxBodyBytes = 16 * 1024; // the largest form the app sends is far smaller
// Counted in bytes, after percent-decoding and trimming, so a letter that takes two bytes in UTF-8
// counts twice.
constexpr std::size_t kMaxSearchBytes = 200;

// ---- Queries and forms ---------------------------------------------------------------------

int HexValue(char c)
{
    // Gives 0 to 15 for a hex digit in either case. Since 0 is a valid digit, callers must test
    // for >= 0 and not for non-zero.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding as forms use it ("+" is a space). A "%" without two hex digits stays as is.
std::string Decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            // For example, "%41+b" becomes "A b", while "%4" and "%zz" come out unchanged.
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            // Each escape gives one byte, not one character: "%C3%A9" becomes the two bytes of a
            // single UTF-8 letter. The decoded text need not be valid UTF-8.
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&b[]=2&b%5B%5D=3&" in order; empty pieces (a trailing "&") are skipped.
Pairs ParsePairs(std::string_view text)
{
    // The text is split at "&" and "=" before anything is decoded, so an encoded "%26" or "%3D"
    // stays part of its name or value and does not act as a separator.
    Pairs out;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty())
            continue;
        const auto eq = piece.find('=');
        // The first "=" splits the piece, so "a=b=c" gives "a" and "b=c". A piece without "=" is a
        // name with an empty value. Repeated names are kept as separate pairs, which the list
        // filters need.
        out.emplace_back(Decode(piece.substr(0, eq)), eq == std::string_view::npos ? "" : Decode(piece.substr(eq + 1)));
    }
    return out;
}

// The fields of a multipart/form-data body with this boundary. Parts without a name are
// skipped; a body that is cut short gives the parts that came whole.
Pairs ParseMultipart(std::string_view body, std::string_view boundary)
{
    // Names and values are copied raw, without the percent-decoding of ParsePairs, because
    // multipart parts are not URL-encoded.
    Pairs out;
    const std::string delimiter = "--" + std::string(boundary);
    auto at = body.find(delimiter);
    while (at != std::string_view::npos) {
        // From here the body begins just behind a delimiter, and the positions found below count
        // from there.
        body.remove_prefix(at + delimiter.size());
        if (!body.starts_with("\r\n"))
            break; // "--" after the last part, or a malformed one
        const auto head_end = body.find("\r\n\r\n");
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the part's value. A last part with no delimiter after
        // it is taken as cut short and dropped.
        const auto next = body.find("\r\n" + delimiter);
        if (head_end == std::string_view::npos || next == std::string_view::npos || head_end > next)
            break;
        const std::string_view head = body.substr(0, head_end);
        // The name starts 6 characters on, past name=", and runs to the next quote.
        const auto name_at = head.find("name=\"");
        if (name_at != std::string_view::npos) {
            const std::string_view rest = head.substr(name_at + 6);
            const std::string_view name = rest.substr(0, rest.find('"'));
            out.emplace_back(std::string(name), std::string(body.substr(head_end + 4, next - head_end - 4)));
        }
        // Skips the line break so that the position is that of the delimiter itself, as the top of
        // the loop expects.
        at = next + 2;
    }
    return out;
}

// The form fields of a POST: URL-encoded body, or multipart parts. Query pairs never count.
Pairs FormOf(const HttpRequest& req)
{
    // The header decides how the body is read: without the multipart type it is parsed as
    // URL-encoded pairs, even when the header is absent.
    const std::string type = req.Header("content-type");
    if (type.starts_with("multipart/form-data")) {
        const auto at = type.find("boundary=");
        if (at == std::string::npos)
            return {};
        std::string_view boundary = std::string_view(type).substr(at + 9);
        // The value starts 9 characters on, past "boundary=", and ends at the next parameter, if
        // there is one. Quotes around it are not part of the boundary, so boundary="xyz";
        // charset=utf-8 gives xyz.
        boundary = boundary.substr(0, boundary.find(';'));
        if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
            boundary = boundary.substr(1, boundary.size() - 2);
        }
        // An empty boundary would make "--" alone the delimiter and split the body at any double
        // dash, so it yields no fields.
        return boundary.empty() ? Pairs{} : ParseMultipart(req.body, boundary);
    }
    return ParsePairs(req.body);
}

// The first pair with the name wins. An absent field and an empty one both give an empty string,
// so callers cannot tell them apart.
std::string Field(const Pairs& pairs, std::string_view name)
{
    for (const auto& [key, value] : pairs) {
        if (key == name)
            return value;
    }
    return {};
}

// A non-negative decimal number up to `max`; nothing else (no sign, no spaces).
std::optional<std::int64_t> Number(std::string_view text, std::int64_t max)
{
    // Twelve characters stay far below the 64-bit limit, so the conversion cannot overflow and
    // only `max` decides the range. Leading zeros count towards the twelve.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12a" parses as 12 with the
    // pointer short of the end. Comparing the pointer with the end is what refuses it.
    if (ec != std::errc{} || ptr != end || value < 0 || value > max || text.front() == '+')
        return std::nullopt;
    return value;
}

// A strong tag without its quotes.
std::string_view Unquoted(std::string_view tag)
{
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
        return tag.substr(1, tag.size() - 2);
    return tag;
}

// Whether an If-None-Match value ("*", or tags separated by commas, weak or strong) names `tag`;
// the comparison is the weak one, as for a GET.
bool MatchesTag(std::string_view header, std::string_view tag)
{
    auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        return t;
    };
    auto opaque = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
    header = trim(header);
    if (header == "*")
        return true;
    while (!header.empty()) {
        const auto comma = header.find(',');
        const std::string_view one = trim(header.substr(0, comma));
        if (!one.empty() && opaque(one) == opaque(tag))
            return true;
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    }
    return false;
}

// ---- Answers -------------------------------------------------------------------------------

void SendJsonText(HttpResponse& res, std::string text, int status = 200)
{
    res.status = status;
    res.SetContent(std::move(text), "application/json; charset=utf-8");
}

void SendJson(HttpResponse& res, const Json& body, int status = 200)
{
    // By default the JSON library throws on invalid UTF-8. With the replace handler the bad bytes
    // become replacement characters and the answer still goes out. The -1 asks for compact output
    // without line breaks.
    SendJsonText(res, body.dump(-1, ' ', false, Json::error_handler_t::replace), status);
}

// Gives the common error shape, with both a JSON flag and an HTTP status. Several routes report a
// refusal with the flag alone and leave the status at 200, so clients have to read "error".
void SendError(HttpResponse& res, int status, std::string_view message)
{
    SendJson(res, Json{{"error", true}, {"message", message}}, status);
}

void Unauthorised(HttpResponse& res, bool token_sent)
{
    // The challenge tells a client that sent a token that the token was refused, as against one
    // that sent none and only needs to log in.
    res.SetHeader("WWW-Authenticate", token_sent ? "Bearer error=\"invalid_token\"" : "Bearer");
    SendError(res, 401, "Unauthenticated.");
}

// "Bearer <token>" in any letter case; "Bearer " alone, another scheme or no header: no token.
std::string BearerToken(const HttpRequest& req)
{
    const std::string header = req.Header("Authorization");
    if (header.size() < 6)
        return {};
    // Six is the length of "bearer". The cast to unsigned char is needed because tolower is
    // undefined for negative values, which a plain char can hold for bytes above 127.
    for (std::size_t i = 0; i < 6; ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != "bearer"[i])
            return {};
    }
    if (header.size() > 6 && header[6] != ' ')
        return {};
    // The token starts after the scheme and one space, at 7. A header that is just "Bearer" has
    // length 6, and the minimum keeps substr from starting past its end, which would throw.
    std::string_view token = std::string_view(header).substr(std::min<std::size_t>(header.size(), 7));
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ')
        token.remove_suffix(1);
    return std::string(token);
}

// Text safe for one log line: no control bytes, bounded length.
std::string LogSafe(std::string_view text)
{
    std::string out;
    for (char ch : text.substr(0, 300)) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c >= 0x7F) ? '?' : ch;
    }
    if (text.size() > 300)
        out += "...";
    return out;
}

// Every line of the service's log goes through one writer, off the request path.
LogWriter& Log()
{
    static LogWriter writer;
    return writer;
}

void LogLine(const std::string& line) { Log().Write(line); }

} // namespace

struct CatalogueService::Impl {
    ServiceOptions options;
    ConnectionPool& pool;
    AccountService& accounts;
    MediaLibrary& media;
    // Null until Run creates it. Get, Post and Hooks use it without a check, so they may be called
    // only after that.
    std::unique_ptr<HttpServer> server;
    // Set once in Run before serving starts. Kept answers contain addresses built from it, so a
    // later change would leave old addresses in the cache.
    std::string base; // public address, no trailing "/"
    // Room for 4096 answers and 32 MiB in total. The cache refuses an answer larger than a quarter
    // of that, here 8 MiB.
    AnswerCache guest_answers{4096, 32 * 1024 * 1024};

    Impl(ServiceOptions o, ConnectionPool& p, AccountService& a, MediaLibrary& m)
        : options(std::move(o)),
          pool(p),
          accounts(a),
          media(m)
    {}

    // ---- Records as the app reads them ----

    // An asset's address with its version, so that a client may keep what it fetched from it.
    std::string MediaAddress(MediaLibrary::Kind kind, int id) const
    {
        return base + "/media/" + MediaLibrary::FolderOf(kind) + "/" + std::to_string(id) +
            (kind == MediaLibrary::Kind::Model ? ".glb" : ".png") + "?v=" + media.Version(kind, id);
    }

    // `marks`, when given, learns where the watch's "is_favorite": false is.
    void WriteWatch(JsonWriter& out, const WatchRecord& w, std::vector<Answer::Mark>* marks = nullptr) const
    {
        const std::string bundle = MediaAddress(MediaLibrary::Kind::Model, w.design_id);
        out.BeginObject()
            .Field("id", w.id)
            .Field("name", w.name)
            .Field("description", w.description)
            .Field("image", MediaAddress(MediaLibrary::Kind::Watch, w.id))
            .Field("ios_bundle", bundle)
            .Field("android_bundle", bundle)
            .Field("price", w.price)
            .Field("diameter", w.diameter)
            .Key("is_favorite");
        if (marks != nullptr && !w.is_favorite)
            marks->push_back({w.id, out.Size()});
        out.Bool(w.is_favorite)
            .Field("deep_linking_url", "velmoro://watch/" + std::to_string(w.id))
            .Field("buy_url", w.buy_url)
            .Field("brand_id", w.brand_id)
            .Field("brand_name", w.brand_name)
            .Field("categories", w.categories)
            .Field("shop_id", w.shop_id)
            .Field("shop_name", w.shop_name)
            .Key("options")
            .BeginArray();
        for (const auto& o : w.options) {
            out.BeginObject().Field("name", o.name).Field("link", o.link).Field("value", o.value).EndObject();
        }
        out.EndArray().EndObject();
    }

    // {"error":false,"KEY":[watches...]} and, for a paged list, "next_page_id".
    void SendWatches(HttpResponse& res, std::string_view key, const std::vector<WatchRecord>& watches,
                     std::optional<int> next_page_id = std::nullopt, std::vector<Answer::Mark>* marks = nullptr) const
    {
        SendJsonText(res, WatchesJson(key, watches, next_page_id, marks));
    }

    std::string WatchesJson(std::string_view key, const std::vector<WatchRecord>& watches,
                            std::optional<int> next_page_id = std::nullopt,
                            std::vector<Answer::Mark>* marks = nullptr) const
    {
        JsonWriter out;
        out.BeginObject().Field("error", false).Key(key).BeginArray();
        for (const auto& w : watches)
            WriteWatch(out, w, marks);
        out.EndArray();
        if (next_page_id)
            out.Field("next_page_id", *next_page_id);
        out.EndObject();
        return out.Take();
    }

    // ---- Request helpers ----

    // The page asked for: absent, empty, 0 and 1 all mean the first page.
    std::optional<int> PageOf(const Pairs& query, HttpResponse& res) const
    {
        const std::string value = Field(query, "page");
        if (value.empty())
            return 1;
        // The limit of 1,000,000,000 fits an int, so the cast below loses nothing. On bad input
        // the error is already in `res`, and the caller only has to return.
        const auto page = Number(value, 1'000'000'000);
        if (!page) {
            SendError(res, 400, "The page must be a whole number.");
            return std::nullopt;
        }
        return std::max<int>(1, static_cast<int>(*page));
    }

    // The logged-in user of a catalogue request, 0 for none; a lapsed or unknown token is
    // treated as no token, so the catalogue keeps working for a user whose token ran out.
    int OptionalUser(const HttpRequest& req) const
    {
        // Without a token the accounts are not asked at all. The 0 for nobody relies on no real
        // user having that id.
        const std::string token = BearerToken(req);
        if (token.empty())
            return 0;
        return accounts.Authenticate(token).value_or(0);
    }

    std::optional<int> RequiredUser(const HttpRequest& req, HttpResponse& res) const
    {
        const std::string token = BearerToken(req);
        // An empty token is not looked up, and is reported as "none sent" and not as invalid. When
        // this gives no user, the 401 is already written and the handler must return at once.
        const auto user = token.empty() ? std::nullopt : accounts.Authenticate(token);
        if (!user)
            Unauthorised(res, !token.empty());
        // Set for both outcomes, since the refusal depends on the caller's token as much as the
        // answer does.
        res.SetHeader("Cache-Control", "no-store");
        return user;
    }

    std::optional<int> WatchIdOf(const std::string& text, HttpResponse& res) const
    {
        // The limit stays below the largest 32-bit int, 2,147,483,647, so the cast is exact. As in
        // PageOf, an empty result means the error has been sent.
        const auto id = Number(text, 2'000'000'000);
        if (!id) {
            SendError(res, 400, "The watch id must be a whole number.");
            return std::nullopt;
        }
        return static_cast<int>(*id);
    }

    // A catalogue route. `handler` answers as for nobody logged in, saying in `marks` where each
    // watch's "is_favorite" is. That answer is the same for everyone and kept; a logged-in user
    // gets it with the marks of their own favorites set. A lapsed or unknown token counts as
    // nobody.
    using CatalogueHandler = std::function<void(const HttpRequest&, HttpResponse&, std::vector<Answer::Mark>& marks)>;
    void Catalogue(const std::string& pattern, CatalogueHandler handler)
    {
        Get(pattern, [this, handler = std::move(handler)](const HttpRequest& req, HttpResponse& res) {
            auto answer = guest_answers.Find(req.target);
            if (!answer) {
                Answer fresh;
                handler(req, res, fresh.marks);
                if (res.status != 200)
                    return; // bad input: the same answer for everyone, not kept
                fresh.body = std::move(res.body);
                answer = guest_answers.Keep(req.target, std::move(fresh));
            }
            // Only an answer that lists watches differs for a user. The catalogue changes seldom:
            // an answer may be reused for a minute, by a shared cache only when it is no user's.
            const int user = answer->marks.empty() ? 0 : OptionalUser(req);
            res.SetHeader("Cache-Control", user == 0 ? "public, max-age=60" : "private, max-age=60");
            res.SetHeader("Vary", "Authorization");
            SendJsonText(res, user == 0 ? answer->body : answer->For(*accounts.FavoritesOf(user)));
        });
    }

    // ---- Routes ----

    void Routes()
    {
        Catalogue("/api/recommendations", [this](const HttpRequest&, HttpResponse& res, auto&) {
            auto db = pool.Acquire();
            JsonWriter out;
            out.BeginObject().Field("error", false).Key("recommendations").BeginArray();
            for (const auto& r : CatalogueStore(*db).Recommendations()) {
                out.BeginObject()
                    .Field("name", r.name)
                    .Field("image", MediaAddress(MediaLibrary::Kind::Banner, r.id))
                    .Field("relation_id", r.relation_id)
                    .Field("relation_type", static_cast<int>(r.relation_type))
                    .EndObject();
            }
            // The home feed is not paged: every entry comes at once.
            out.EndArray().Field("next_page_id", 0).EndObject();
            SendJsonText(res, out.Take());
        });

        auto entity_list = [this](const char* key, MediaLibrary::Kind kind, auto read) {
            return [this, key, kind, read](const HttpRequest& req, HttpResponse& res, auto&) {
                const auto page = PageOf(ParsePairs(req.Query()), res);
                if (!page)
                    return;
                auto db = pool.Acquire();
                CatalogueStore store(*db);
                const Page<Entity> rows = read(store, *page, options.page_size);
                JsonWriter out;
                out.BeginObject().Field("error", false).Key(key).BeginArray();
                for (const auto& e : rows.items) {
                    out.BeginObject()
                        .Field("id", e.id)
                        .Field("name", e.name)
                        .Field("image", MediaAddress(kind, e.id))
                        .EndObject();
                }
                out.EndArray().Field("next_page_id", rows.next_page_id).EndObject();
                SendJsonText(res, out.Take());
            };
        };
        Catalogue("/api/categories",
                  entity_list("categories", MediaLibrary::Kind::Category,
                              [](CatalogueStore& st, int p, int n) { return st.Categories(p, n); }));
        Catalogue("/api/shops", entity_list("shops", MediaLibrary::Kind::Shop, [](CatalogueStore& st, int p, int n) {
                      return st.Shops(p, n);
                  }));
        Catalogue("/api/brands", entity_list("brands", MediaLibrary::Kind::Brand, [](CatalogueStore& st, int p, int n) {
                      return st.Brands(p, n);
                  }));

        Catalogue("/api/watches", [this](const HttpRequest& req, HttpResponse& res, auto& marks) {
            const Pairs query = ParsePairs(req.Query());
            const auto page = PageOf(query, res);
            if (!page)
                return;
            CatalogueStore::WatchFilter filter;
            for (const auto& [key, value] : query) {
                std::vector<std::int64_t>* ids = nullptr;
                if (key == "categories[]" || key == "categories")
                    ids = &filter.categories;
                if (key == "shops[]" || key == "shops")
                    ids = &filter.shops;
                if (key == "brands[]" || key == "brands")
                    ids = &filter.brands;
                if (key == "search") {
                    // Spaces around the text are not part of it; a blank search lists everything.
                    std::string_view text = value;
                    while (!text.empty() && text.front() == ' ')
                        text.remove_prefix(1);
                    while (!text.empty() && text.back() == ' ')
                        text.remove_suffix(1);
                    if (text.size() > kMaxSearchBytes)
                        return SendError(res, 400, "The search text is too long.");
                    filter.search = CaseFold(text);
                    continue;
                }
                if (ids == nullptr)
                    continue; // "page", "locale" and anything else
                const auto id = Number(value, 2'000'000'000);
                if (!id)
                    return SendError(res, 400, "The " + key + " filter must be a whole number.");
                if (ids->size() >= 100)
                    return SendError(res, 400, "Too many filter values.");
                ids->push_back(*id);
            }
            auto db = pool.Acquire();
            const auto rows = CatalogueStore(*db).Watches(filter, *page, options.page_size, 0);
            SendWatches(res, "watches", rows.items, rows.next_page_id, &marks);
        });

        Catalogue("/api/watches/*", [this](const HttpRequest& req, HttpResponse& res, auto& marks) {
            const auto id = WatchIdOf(req.matches[1], res);
            if (!id)
                return;
            auto db = pool.Acquire();
            const auto watch = CatalogueStore(*db).WatchById(*id, 0);
            if (!watch)
                return SendJson(res, {{"error", true}, {"message", "Watch not found."}});
            JsonWriter out;
            out.BeginObject().Field("error", false).Field("message", "").Key("watch");
            WriteWatch(out, *watch, &marks);
            out.EndObject();
            SendJsonText(res, out.Take());
        });

        Post("/api/watches/*/*", [this](const HttpRequest& req, HttpResponse& res) {
            if (req.matches[2] != "add-favorite" && req.matches[2] != "delete-favorite") {
                return SendError(res, 404, "Not found.");
            }
            const auto id = WatchIdOf(req.matches[1], res);
            if (!id)
                return;
            const auto user = RequiredUser(req, res);
            if (!user)
                return;
            const bool add = req.matches[2] == "add-favorite";
            const auto change = accounts.SetFavorite(*user, *id, add);
            if (change == AccountService::FavoriteChange::NoSuchWatch)
                return SendJson(res, {{"error", true}, {"message", "Watch not found."}});
            const bool changed = change == AccountService::FavoriteChange::Changed;
            const char* message = nullptr;
            if (add) {
                message =
                    changed ? "The watch was added to your favorites." : "The watch is already among your favorites.";
            } else {
                message =
                    changed ? "The watch was removed from your favorites." : "The watch was not among your favorites.";
            }
            SendJson(res, {{"error", false}, {"message", message}});
        });

        // Both hash a password: each runs in a lane of its own, a few at a time, apart from the
        // catalogue and from each other, so a flood of sign-ups leaves room for log-ins. An
        // address past its sign-ups is refused before its request joins the lane.
        Post(
            "/api/register",
            [this](const HttpRequest& req, HttpResponse& res) {
                const Pairs form = FormOf(req);
                const auto outcome = accounts.Register(Field(form, "name"), Field(form, "email"),
                                                       Field(form, "password"), Field(form, "c_password"), req.peer);
                if (outcome.retry_after > 0)
                    return SendWait(res, outcome);
                SendTokens(res, outcome, true);
            },
            HttpServer::Lane::SignUp,
            [this](const HttpRequest& req, HttpResponse& res) {
                const std::int64_t wait = accounts.SignUpWait(req.peer);
                if (wait == 0)
                    return HttpServer::Turn::Now;
                res.SetHeader("X-Content-Type-Options", "nosniff");
                AccountService::Outcome outcome;
                outcome.retry_after = wait;
                outcome.messages.emplace_back("Too many sign-ups from this address. Please try again later.");
                SendWait(res, outcome);
                return HttpServer::Turn::Refused;
            });

        Post(
            "/api/login",
            [this](const HttpRequest& req, HttpResponse& res) {
                const Pairs form = FormOf(req);
                const auto outcome = accounts.Login(Field(form, "email"), Field(form, "password"), req.peer);
                if (outcome.retry_after > 0)
                    return SendWait(res, outcome);
                SendTokens(res, outcome, false);
            },
            HttpServer::Lane::LogIn,
            // An address this instance knows must wait is told so without a hash. Addresses that
            // logged in lately go first and those that failed lately last, so a flood of wrong
            // passwords from many addresses keeps neither known users nor new ones waiting.
            [this](const HttpRequest& req, HttpResponse& res) {
                auto standing = AccountService::Standing::Unknown;
                if (const std::int64_t wait = accounts.LogInWait(req.peer, standing); wait > 0) {
                    res.SetHeader("X-Content-Type-Options", "nosniff");
                    SendWait(res, AccountService::TooManyLogIns(wait));
                    return HttpServer::Turn::Refused;
                }
                switch (standing) {
                case AccountService::Standing::Succeeded: return HttpServer::Turn::First;
                case AccountService::Standing::Failed: return HttpServer::Turn::Later;
                case AccountService::Standing::Unknown: break;
                }
                return HttpServer::Turn::Now;
            });

        Post("/api/refresh", [this](const HttpRequest& req, HttpResponse& res) {
            const Pairs form = FormOf(req);
            const auto outcome = accounts.Refresh(Field(form, "refresh_token"));
            res.SetHeader("Cache-Control", "no-store");
            if (!outcome.accepted) {
                return SendJson(
                    res, {{"error", true}, {"message", outcome.messages.empty() ? "" : outcome.messages.front()}});
            }
            SendJson(res,
                     {{"error", false},
                      {"message", ""},
                      {"token_type", "Bearer"},
                      {"access_token", outcome.tokens.access_token},
                      {"refresh_token", outcome.tokens.refresh_token},
                      {"expires_in", outcome.tokens.expires_in}});
        });

        Get("/api/profile", [this](const HttpRequest& req, HttpResponse& res) {
            const auto user = RequiredUser(req, res);
            if (!user)
                return;
            auto db = pool.Acquire();
            const auto found = AccountStore(*db).FindById(*user);
            if (!found)
                return Unauthorised(res, true);
            SendJson(res,
                     {{"error", false}, {"user", {{"id", found->id}, {"name", found->name}, {"email", found->email}}}});
        });

        Get("/api/user/favorites", [this](const HttpRequest& req, HttpResponse& res) {
            const auto user = RequiredUser(req, res);
            if (!user)
                return;
            // Kept whole for the user until their favorites change, as the catalogue's are.
            const auto answer = accounts.FavoritesAnswer(*user, [&] {
                auto db = pool.Acquire();
                return WatchesJson("favorites", CatalogueStore(*db).Favorites(*user));
            });
            SendJsonText(res, *answer);
        });

        Get("/api/user/orders", [this](const HttpRequest& req, HttpResponse& res) {
            const auto user = RequiredUser(req, res);
            if (!user)
                return;
            auto db = pool.Acquire();
            SendWatches(res, "orders", CatalogueStore(*db).Orders(*user));
        });

        // /media/FOLDER/ID.png, or /media/models/ID.glb.
        Get("/media/*/*", [this](const HttpRequest& req, HttpResponse& res) {
            static const std::pair<const char*, MediaLibrary::Kind> kKinds[] = {
                {"watches", MediaLibrary::Kind::Watch}, {"categories", MediaLibrary::Kind::Category},
                {"shops", MediaLibrary::Kind::Shop},    {"brands", MediaLibrary::Kind::Brand},
                {"home", MediaLibrary::Kind::Banner},   {"models", MediaLibrary::Kind::Model}};
            const auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                            [&](const auto& k) { return req.matches[1] == k.first; });
            if (known == std::end(kKinds))
                return SendError(res, 404, "Not found.");
            const std::string_view extension = known->second == MediaLibrary::Kind::Model ? ".glb" : ".png";
            std::string_view file = req.matches[2];
            if (!file.ends_with(extension))
                return SendError(res, 404, "Not found.");
            file.remove_suffix(extension.size());
            const auto id = file.size() <= 10 ? Number(file, 2'000'000'000) : std::nullopt;
            const auto asset = id ? media.Get(known->second, static_cast<int>(*id)) : nullptr;
            if (!asset)
                return SendError(res, 404, "Not found.");
            // A picture or bundle is the same bytes at its address while the service runs; at an
            // address that names its version (?v= as the records give it, or the file's tag) it is
            // the same for ever. A version that is not the current one (a record kept from before
            // the generators changed) still gets the current file, so the client shows a picture,
            // but only for a short while: its next look at the records brings the new address.
            const auto query = ParsePairs(req.Query());
            const auto v = Field(query, "v");
            const bool versioned =
                !v.empty() && (v == media.Version(known->second, static_cast<int>(*id)) || v == Unquoted(asset->etag));
            res.SetHeader("Cache-Control",
                          versioned       ? "public, max-age=31536000, immutable"
                              : v.empty() ? "public, max-age=86400"
                                          : "public, max-age=300");
            res.SetHeader("ETag", asset->etag);
            if (MatchesTag(req.Header("If-None-Match"), asset->etag)) {
                res.status = 304;
                return;
            }
            res.SetContent(std::string(asset->bytes.begin(), asset->bytes.end()), asset->content_type);
        });
    }

    // A refusal for too many attempts: the service's error form, with the message also where a
    // log-in or sign-up answer keeps it.
    static void SendWait(HttpResponse& res, const AccountService::Outcome& outcome)
    {
        res.SetHeader("Retry-After", std::to_string(outcome.retry_after));
        res.SetHeader("Cache-Control", "no-store");
        SendJson(res, {{"error", true}, {"message", outcome.messages.front()}, {"messages", outcome.messages}}, 429);
    }

    void SendTokens(HttpResponse& res, const AccountService::Outcome& outcome, bool with_fields)
    {
        // Covers accepted and refused outcomes alike, both with status 200. Token fields are added
        // only on success, so a refused answer does not carry empty ones.
        res.SetHeader("Cache-Control", "no-store");
        Json body{{"error", !outcome.accepted}, {"messages", outcome.messages}};
        if (with_fields)
            body["error_fields"] = outcome.error_fields;
        if (outcome.accepted) {
            body["token_type"] = "Bearer";
            body["access_token"] = outcome.tokens.access_token;
            body["refresh_token"] = outcome.tokens.refresh_token;
            body["expires_in"] = outcome.tokens.expires_in;
        }
        SendJson(res, body);
    }

    // ---- Serving ----

    void Get(const std::string& pattern, HttpServer::Handler handler, HttpServer::Lane lane = HttpServer::Lane::Quick)
    {
        server->Route("GET", pattern, Guarded(std::move(handler)), lane);
    }
    void Post(const std::string& pattern, HttpServer::Handler handler, HttpServer::Lane lane = HttpServer::Lane::Quick,
              HttpServer::Gate gate = {})
    {
        server->Route("POST", pattern, Guarded(std::move(handler)), lane, std::move(gate));
    }

    // Every answer says what it is; a failure inside a handler is logged and answered 500.
    static HttpServer::Handler Guarded(HttpServer::Handler handler)
    {
        // The handler is moved into the lambda, which the server keeps for the life of the route.
        return [handler = std::move(handler)](const HttpRequest& req, HttpResponse& res) {
            res.SetHeader("X-Content-Type-Options", "nosniff");
            std::string what;
            try {
                handler(req, res);
                return;
            } catch (const std::exception& e) {
                // The text is copied because the exception is gone after the catch block. It is
                // written to the log only; the client gets a fixed message.
                what = e.what();
            } catch (...) {
                what = "unknown error";
            }
            LogLine("error while serving " + LogSafe(req.path) + ": " + LogSafe(what));
            // Starts the response afresh, so that headers or a body set before the failure do not
            // go out with the 500. This also drops the nosniff header, which must be set again.
            res = HttpResponse{};
            res.SetHeader("X-Content-Type-Options", "nosniff");
            SendError(res, 500, "Something went wrong on our side. Please try again.");
        };
    }

    void Hooks()
    {
        server->SetErrorBody([](HttpResponse& res) {
            const char* message = "Request failed.";
            switch (res.status) {
            case 400: message = "Bad request."; break;
            case 404: message = "Not found."; break;
            case 405: message = "Method not allowed."; break;
            case 408: message = "The request took too long to arrive."; break;
            case 411: message = "The request must state its length."; break;
            case 413: message = "The request is too large."; break;
            case 414: message = "The address is too long."; break;
            case 431: message = "The request headers are too large."; break;
            case 500: message = "Something went wrong on our side. Please try again."; break;
            case 503: message = "The service is busy. Please try again in a moment."; break;
            default: break;
            }
            res.SetHeader("X-Content-Type-Options", "nosniff");
            SendError(res, res.status, message);
        });
        // One line per request: method, address, status, time taken. Queries are logged only for
        // GET (they hold ids and page numbers); bodies and headers never, so no password or token
        // reaches the log.
        if (!options.access_log)
            return;
        server->SetLogger([](const HttpRequest& req, const HttpResponse& res, std::chrono::microseconds took) {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.2fms", static_cast<double>(took.count()) / 1000.0);
            const std::string_view query = req.Query();
            std::string address = req.path.empty() ? "-" : req.path;
            if ((req.method == "GET" || req.method == "HEAD") && !query.empty())
                address += "?" + std::string(query);
            LogLine(LogSafe(req.method.empty() ? "-" : req.method) + " " + LogSafe(address) + " " +
                    std::to_string(res.status) + " " + ms);
        });
    }
};

// Only stores the options and references; the server, routes and threads come into being in Run.
// The three referenced objects must outlive the service.
CatalogueService::CatalogueService(ServiceOptions options, ConnectionPool& pool, AccountService& accounts,
                                   MediaLibrary& media)
    : impl_(std::make_unique<Impl>(std::move(options), pool, accounts, media))
{}

// Defined here, where Impl is complete, because destroying the owned Impl needs its full type.
CatalogueService::~CatalogueService() = default;

int CatalogueService::Run(const std::function<void(const std::string&)>& on_listening)
{
    Impl& d = *impl_;
    HttpLimits limits;
    limits.max_connections = static_cast<std::size_t>(d.options.max_connections);
    limits.request_timeout = std::chrono::seconds(d.options.request_timeout);
    limits.idle_timeout = std::chrono::seconds(d.options.idle_timeout);
    limits.max_body_bytes = kMaxBodyBytes;
    limits.loops = d.options.RequestThreads();
    limits.slow_threads = d.options.HashThreads();
    d.server = std::make_unique<HttpServer>(limits);
    const bool tls = !d.options.cert_file.empty();
    std::string error;
    if (tls && !d.server->EnableTls(d.options.cert_file, d.options.key_file, error)) {
        std::fprintf(stderr, "velmoro-catalogue: the certificate '%s' or key '%s' cannot be used (%s)\n",
                     d.options.cert_file.c_str(), d.options.key_file.c_str(), error.c_str());
        return 1;
    }
    d.Hooks();
    const int port = d.server->Bind(d.options.host, d.options.port, error);
    if (port == 0) {
        std::fprintf(stderr,
                     "velmoro-catalogue: cannot listen on %s port %d (in use, or not an address of this machine)\n",
                     d.options.host.c_str(), d.options.port);
        return 1;
    }
    if (d.options.public_url.empty()) {
        const bool ipv6 = d.options.host.find(':') != std::string::npos;
        d.base = std::string(tls ? "https" : "http") + "://" + (ipv6 ? "[" + d.options.host + "]" : d.options.host) +
            ":" + std::to_string(port);
    } else {
        d.base = d.options.public_url;
    }
    d.Routes();

    // Signals are blocked everywhere; this thread alone takes them and stops the server.
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal_number = 0;
        sigwait(&set, &signal_number);
        if (finished)
            return;
        LogLine(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
        d.server->Stop(); // also when the loop has not started yet: it then ends at once
    });

    on_listening(d.base);
    const bool served = d.server->Serve();
    finished = true;
    pthread_kill(stopper.native_handle(), SIGTERM); // wakes the stopper if no signal came
    stopper.join();
    Log().Flush();
    if (!served) {
        std::fprintf(stderr, "velmoro-catalogue: the server stopped unexpectedly\n");
        return 1;
    }
    LogLine("stopped");
    Log().Flush();
    return 0;
}

} // namespace catalogue
