/*
 * Answers the catalogue's lookups by running fixed SELECT statements on db_ and turning the rows
 * into records. Paged lists ask for one row more than the page holds, and Trim turns that extra
 * row into a next-page number. Watch queries share one column list, so ReadWatches can decode them
 * by position; AttachOptions then fills in the options with a second query. Where SQLite and
 * PostgreSQL need different SQL, both texts are written out and ForEngine picks one. Numbered
 * parameters keep the same meaning in both texts, so one set of Bind calls serves either engine.
 */
#include "server/CatalogueStore.h"

#include <string>
#include <unordered_map>

namespace catalogue {
namespace {

// Ids as a JSON array text, for `json_each(?)` in the fixed queries.
std::string IdArray(const std::vector<std::int64_t>& ids)
{
    // Ids 3 and 7 become "[3,7]", and an empty list becomes "[]". Passing the list as one
    // parameter keeps the query text the same however many ids there are.
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            out += ',';
        out += std::to_string(ids[i]);
    }
    return out + "]";
}

std::string IdArray(const std::vector<WatchRecord>& watches)
{
    std::vector<std::int64_t> ids;
    ids.reserve(watches.size());
    for (const auto& w : watches)
        ids.push_back(w.id);
    return IdArray(ids);
}

// Expects rows fetched with a limit of size + 1. With size 20 on page 3, 21 rows mean more follow:
// the last is dropped and next_page_id becomes 4. With 20 or fewer, next_page_id keeps its
// default.
template <class T>
Page<T> Trim(std::vector<T> rows, int page, int size)
{
    Page<T> out;
    if (static_cast<int>(rows.size()) > size) {
        rows.resize(static_cast<std::size_t>(size));
        out.next_page_id = page + 1;
    }
    out.items = std::move(rows);
    return out;
}

// Pages count from 1, so page 1 starts at row 0 and page 3 of size 20 at row 40. Widening page
// first makes the whole calculation 64-bit, so a large page number does not overflow int.
std::int64_t Offset(int page, int size) { return (std::int64_t{page} - 1) * size; }

// The columns of a watch record, in the order ReadWatches reads them. ?1 is the user whose
// favorites mark `is_favorite`.
#define WATCH_COLUMNS                                                                                                  \
    "w.id, w.name, w.description, w.design_id, w.price, w.diameter, w.buy_url, w.brand_id, "                           \
    "b.name, w.shop_id, s.name, "                                                                                      \
    "(SELECT group_concat(name, ', ') FROM (SELECT c.name AS name FROM watch_categories wc "                           \
    "JOIN categories c ON c.id = wc.category_id WHERE wc.watch_id = w.id ORDER BY c.id)), "                            \
    "EXISTS (SELECT 1 FROM favorites f WHERE f.user_id = ?1 AND f.watch_id = w.id) "
// PostgreSQL's form of the same columns.
#define PG_WATCH_COLUMNS                                                                                               \
    "w.id, w.name, w.description, w.design_id, w.price, w.diameter, w.buy_url, w.brand_id, "                           \
    "b.name, w.shop_id, s.name, "                                                                                      \
    "(SELECT string_agg(c.name, ', ' ORDER BY c.id) FROM watch_categories wc "                                         \
    "JOIN categories c ON c.id = wc.category_id WHERE wc.watch_id = w.id), "                                           \
    "EXISTS (SELECT 1 FROM favorites f WHERE f.user_id = ?1 AND f.watch_id = w.id) "
// Supplies the aliases b and s that both column lists use; the query itself must name watches as
// w. These are inner joins, so a watch without a matching brand or shop row is left out of the
// results. The spaces at both ends keep the joined literals apart.
#define WATCH_JOINS " JOIN brands b ON b.id = w.brand_id JOIN shops s ON s.id = w.shop_id "

// The query text for the connection's engine.
const char* ForEngine(const Connection& db, const char* sqlite, const char* postgres)
{
    return db.engine() == Engine::Sqlite ? sqlite : postgres;
}

} // namespace

// The query must return id then name, and take the limit as ?1 and the offset as ?2. It also needs
// a fixed ORDER BY, since without one consecutive pages could repeat or skip rows.
Page<Entity> CatalogueStore::EntityPage(const char* sql, int page, int size)
{
    Statement s = db_.Prepare(sql);
    // The extra row only tells Trim whether another page exists; it is not returned.
    s.Bind(1, std::int64_t{size} + 1).Bind(2, Offset(page, size));
    std::vector<Entity> rows;
    while (s.Step())
        rows.push_back({s.Int32(0), s.Text(1)});
    return Trim(std::move(rows), page, size);
}

Page<Entity> CatalogueStore::Categories(int page, int size)
{
    return EntityPage("SELECT id, name FROM categories ORDER BY id LIMIT ?1 OFFSET ?2", page, size);
}

Page<Entity> CatalogueStore::Shops(int page, int size)
{
    return EntityPage("SELECT id, name FROM shops ORDER BY id LIMIT ?1 OFFSET ?2", page, size);
}

Page<Entity> CatalogueStore::Brands(int page, int size)
{
    return EntityPage("SELECT id, name FROM brands ORDER BY id LIMIT ?1 OFFSET ?2", page, size);
}

std::vector<Recommendation> CatalogueStore::Recommendations()
{
    Statement s = db_.Prepare("SELECT id, name, relation_id, relation_type FROM recommendations ORDER BY id");
    std::vector<Recommendation> out;
    // The stored number is cast straight to the enum, so renumbering RelationType would change the
    // meaning of existing rows.
    while (s.Step())
        out.push_back({s.Int32(0), s.Text(1), s.Int32(2), static_cast<RelationType>(s.Int32(3))});
    return out;
}

std::optional<Recommendation> CatalogueStore::RecommendationById(int id)
{
    Statement s = db_.Prepare("SELECT id, name, relation_id, relation_type FROM recommendations WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    return Recommendation{s.Int32(0), s.Text(1), s.Int32(2), static_cast<RelationType>(s.Int32(3))};
}

// Runs the statement to its end, so parameters must be bound before the call. The indexes follow
// WATCH_COLUMNS and PG_WATCH_COLUMNS: a column added or moved there must be changed here and in
// the other macro too. Options stay empty until AttachOptions runs.
std::vector<WatchRecord> CatalogueStore::ReadWatches(Statement& s)
{
    std::vector<WatchRecord> out;
    while (s.Step()) {
        WatchRecord w;
        w.id = s.Int32(0);
        w.name = s.Text(1);
        w.description = s.Text(2);
        w.design_id = s.Int32(3);
        w.price = s.Text(4);
        w.diameter = s.Int32(5);
        w.buy_url = s.Text(6);
        w.brand_id = s.Int32(7);
        w.brand_name = s.Text(8);
        w.shop_id = s.Int32(9);
        w.shop_name = s.Text(10);
        // Category names joined with ", " in category id order. For a watch in no category, both
        // engines' aggregates give NULL.
        w.categories = s.Text(11);
        w.is_favorite = s.Int(12) != 0;
        out.push_back(std::move(w));
    }
    return out;
}

// Loads the options of the whole list with one query instead of one per watch. Expects freshly
// read records, because the options are appended to what is already there.
void CatalogueStore::AttachOptions(std::vector<WatchRecord>& watches)
{
    if (watches.empty())
        return;
    // Holds pointers into the vector, so it must not grow or be reordered while the map is in use.
    // emplace keeps the first entry for an id, so a repeated watch maps to its first copy.
    std::unordered_map<int, WatchRecord*> by_id;
    for (auto& w : watches)
        by_id.emplace(w.id, &w);
    Statement s =
        db_.Prepare(ForEngine(db_,
                              "SELECT watch_id, name, link, value FROM options "
                              "WHERE watch_id IN (SELECT value FROM json_each(?1)) ORDER BY watch_id, position",
                              "SELECT watch_id, name, link, value FROM options "
                              "WHERE watch_id IN (SELECT value::integer FROM json_array_elements_text(?1::json)) ORDER "
                              "BY watch_id, position"));
    s.Bind(1, IdArray(watches));
    while (s.Step()) {
        auto it = by_id.find(s.Int32(0));
        if (it != by_id.end())
            it->second->options.push_back({s.Text(1), s.Text(2), s.Text(3)});
    }
    // A watch listed twice (an order placed twice) shares the first copy's options.
    for (auto& w : watches) {
        // For ids 5, 9, 5 the query fills the first 5 and the 9, and the last 5 copies from the
        // first. An empty list may also mean a watch without options; the map then points at the
        // watch itself or at an equally empty first copy.
        if (w.options.empty()) {
            auto it = by_id.find(w.id);
            if (it != by_id.end() && it->second != &w)
                w.options = it->second->options;
        }
    }
}

// A watch must pass each filter that is set, and within one id list a single match is enough. The
// search text is looked for in the watch, brand, shop and category names and the description. Only
// the columns are casefolded in the SQL, so filter.search must arrive already folded. The casts in
// the PostgreSQL text give the parameters a type, which a bare IS NULL test would not.
Page<WatchRecord> CatalogueStore::Watches(const WatchFilter& filter, int page, int size, int user_id)
{
    Statement s = db_.Prepare(ForEngine(
        db_,
        "SELECT " WATCH_COLUMNS "FROM watches w" WATCH_JOINS
        "WHERE (?2 IS NULL OR EXISTS (SELECT 1 FROM watch_categories wc WHERE wc.watch_id = w.id "
        "       AND wc.category_id IN (SELECT value FROM json_each(?2)))) "
        "  AND (?3 IS NULL OR w.shop_id IN (SELECT value FROM json_each(?3))) "
        "  AND (?4 IS NULL OR w.brand_id IN (SELECT value FROM json_each(?4))) "
        "  AND (?7 IS NULL OR instr(casefold(w.name), ?7) OR instr(casefold(b.name), ?7) "
        "       OR instr(casefold(s.name), ?7) OR instr(casefold(w.description), ?7) "
        "       OR EXISTS (SELECT 1 FROM watch_categories wc JOIN categories c ON c.id = wc.category_id "
        "                  WHERE wc.watch_id = w.id AND instr(casefold(c.name), ?7))) "
        "ORDER BY w.id LIMIT ?5 OFFSET ?6",
        "SELECT " PG_WATCH_COLUMNS "FROM watches w" WATCH_JOINS
        "WHERE (?2::json IS NULL OR EXISTS (SELECT 1 FROM watch_categories wc WHERE wc.watch_id = w.id "
        "       AND wc.category_id IN (SELECT value::integer FROM json_array_elements_text(?2::json)))) "
        "  AND (?3::json IS NULL OR w.shop_id IN (SELECT value::integer FROM json_array_elements_text(?3::json))) "
        "  AND (?4::json IS NULL OR w.brand_id IN (SELECT value::integer FROM json_array_elements_text(?4::json))) "
        "  AND (?7::text IS NULL OR strpos(casefold(w.name), ?7::text) > 0 OR strpos(casefold(b.name), ?7::text) > 0 "
        "       OR strpos(casefold(s.name), ?7::text) > 0 OR strpos(casefold(w.description), ?7::text) > 0 "
        "       OR EXISTS (SELECT 1 FROM watch_categories wc JOIN categories c ON c.id = wc.category_id "
        "                  WHERE wc.watch_id = w.id AND strpos(casefold(c.name), ?7::text) > 0)) "
        "ORDER BY w.id LIMIT ?5 OFFSET ?6"));
    s.Bind(1, user_id);
    // An empty list has to be bound as NULL, which switches its filter off; "[]" is not NULL and
    // would match no watch. Categories {2,5} with no shops give ?2 = "[2,5]" and ?3 = NULL.
    auto bind_ids = [&](int index, const std::vector<std::int64_t>& ids) {
        if (ids.empty()) {
            s.BindNull(index);
        } else {
            s.Bind(index, IdArray(ids));
        }
    };
    bind_ids(2, filter.categories);
    bind_ids(3, filter.shops);
    bind_ids(4, filter.brands);
    s.Bind(5, std::int64_t{size} + 1).Bind(6, Offset(page, size));
    if (filter.search.empty()) {
        s.BindNull(7);
    } else {
        s.Bind(7, filter.search);
    }
    // Trimming first spares loading options for the extra row.
    auto page_rows = Trim(ReadWatches(s), page, size);
    AttachOptions(page_rows.items);
    return page_rows;
}

// user_id affects only is_favorite, not whether the watch is found.
std::optional<WatchRecord> CatalogueStore::WatchById(int id, int user_id)
{
    Statement s = db_.Prepare(ForEngine(db_, "SELECT " WATCH_COLUMNS "FROM watches w" WATCH_JOINS "WHERE w.id = ?2",
                                        "SELECT " PG_WATCH_COLUMNS "FROM watches w" WATCH_JOINS "WHERE w.id = ?2"));
    s.Bind(1, user_id).Bind(2, id);
    auto rows = ReadWatches(s);
    if (rows.empty())
        return std::nullopt;
    AttachOptions(rows);
    // The element is not a local variable, so without std::move the record would be copied into
    // the optional.
    return std::move(rows.front());
}

// Both texts must select the shared watch columns and use ?1 as their only parameter: it picks the
// user's rows and also drives is_favorite.
std::vector<WatchRecord> CatalogueStore::UserWatches(const char* sqlite, const char* postgres, int user_id)
{
    Statement s = db_.Prepare(ForEngine(db_, sqlite, postgres));
    s.Bind(1, user_id);
    auto rows = ReadWatches(s);
    AttachOptions(rows);
    return rows;
}

// Lists favorites in the order of their own row ids, not of the watch ids. The macro lets both
// engines' texts share one tail, as only literals can be joined at compile time.
std::vector<WatchRecord> CatalogueStore::Favorites(int user_id)
{
#define FAVORITES_FROM                                                                                                 \
    "FROM favorites fav JOIN watches w ON w.id = fav.watch_id" WATCH_JOINS "WHERE fav.user_id = ?1 ORDER BY fav.id"
    return UserWatches("SELECT " WATCH_COLUMNS FAVORITES_FROM, "SELECT " PG_WATCH_COLUMNS FAVORITES_FROM, user_id);
#undef FAVORITES_FROM
}

// Gives one record per order, newest first, with the higher order id first when times are equal. A
// watch ordered twice therefore appears twice, which AttachOptions allows for.
std::vector<WatchRecord> CatalogueStore::Orders(int user_id)
{
#define ORDERS_FROM                                                                                                    \
    "FROM orders o JOIN watches w ON w.id = o.watch_id" WATCH_JOINS                                                    \
    "WHERE o.user_id = ?1 ORDER BY o.ordered_at DESC, o.id DESC"
    return UserWatches("SELECT " WATCH_COLUMNS ORDERS_FROM, "SELECT " PG_WATCH_COLUMNS ORDERS_FROM, user_id);
#undef ORDERS_FROM
}

bool CatalogueStore::WatchExists(int id)
{
    Statement s = db_.Prepare("SELECT 1 FROM watches WHERE id = ?1");
    s.Bind(1, id);
    // The selected value is not read; whether a row came back is the answer.
    return s.Step();
}

// A table name cannot be a bound parameter, so each kind has its own fixed query. A new
// RelationType needs a case here, in EntityName and in FeaturedDesign.
bool CatalogueStore::EntityExists(RelationType kind, int id)
{
    const char* sql = nullptr;
    switch (kind) {
    case RelationType::Category: sql = "SELECT 1 FROM categories WHERE id = ?1"; break;
    case RelationType::Shop: sql = "SELECT 1 FROM shops WHERE id = ?1"; break;
    case RelationType::Brand: sql = "SELECT 1 FROM brands WHERE id = ?1"; break;
    case RelationType::Watch: return WatchExists(id);
    }
    Statement s = db_.Prepare(sql);
    s.Bind(1, id);
    return s.Step();
}

std::optional<std::string> CatalogueStore::EntityName(RelationType kind, int id)
{
    const char* sql = nullptr;
    switch (kind) {
    case RelationType::Category: sql = "SELECT name FROM categories WHERE id = ?1"; break;
    case RelationType::Shop: sql = "SELECT name FROM shops WHERE id = ?1"; break;
    case RelationType::Brand: sql = "SELECT name FROM brands WHERE id = ?1"; break;
    case RelationType::Watch: sql = "SELECT name FROM watches WHERE id = ?1"; break;
    }
    Statement s = db_.Prepare(sql);
    s.Bind(1, id);
    // No row means the id is unknown for this kind, which the caller sees as nullopt rather than
    // an empty name.
    if (!s.Step())
        return std::nullopt;
    return s.Text(0);
}

std::optional<WatchDesign> CatalogueStore::Design(int design_id)
{
    Statement s =
        db_.Prepare("SELECT id, shape, case_mm, case_color, case_metallic, dial_color, hand_color, accent_color, "
                    "strap_color, strap_kind, bezel FROM designs WHERE id = ?1");
    s.Bind(1, design_id);
    if (!s.Step())
        return std::nullopt;
    WatchDesign d;
    d.id = s.Int32(0);
    // Shape and strap are stored as enum numbers, so the values of CaseShape and StrapKind must
    // stay in step with the designs table.
    d.shape = static_cast<CaseShape>(s.Int32(1));
    d.case_mm = s.Int32(2);
    // Each colour is a single integer column that Rgb::FromInt unpacks.
    d.case_color = Rgb::FromInt(s.Int(3));
    d.case_metallic = s.Int(4) != 0;
    d.dial_color = Rgb::FromInt(s.Int(5));
    d.hand_color = Rgb::FromInt(s.Int(6));
    d.accent_color = Rgb::FromInt(s.Int(7));
    d.strap_color = Rgb::FromInt(s.Int(8));
    d.strap = static_cast<StrapKind>(s.Int32(9));
    d.bezel = s.Int(10) != 0;
    return d;
}

std::optional<int> CatalogueStore::DesignOfWatch(int watch_id)
{
    Statement s = db_.Prepare("SELECT design_id FROM watches WHERE id = ?1");
    s.Bind(1, watch_id);
    if (!s.Step())
        return std::nullopt;
    return s.Int32(0);
}

// Takes the design of the lowest-numbered watch in the group: for a shop with watches 4 and 9,
// that of watch 4. The ordering keeps the choice the same between calls. A group without watches
// gives nullopt.
std::optional<int> CatalogueStore::FeaturedDesign(RelationType kind, int id)
{
    const char* sql = nullptr;
    switch (kind) {
    // Categories reach their watches through the link table, while shops and brands are columns of
    // watches itself.
    case RelationType::Category:
        sql = "SELECT w.design_id FROM watch_categories wc JOIN watches w ON w.id = wc.watch_id "
              "WHERE wc.category_id = ?1 ORDER BY w.id LIMIT 1";
        break;
    case RelationType::Shop: sql = "SELECT design_id FROM watches WHERE shop_id = ?1 ORDER BY id LIMIT 1"; break;
    case RelationType::Brand: sql = "SELECT design_id FROM watches WHERE brand_id = ?1 ORDER BY id LIMIT 1"; break;
    case RelationType::Watch: return DesignOfWatch(id);
    }
    Statement s = db_.Prepare(sql);
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    return s.Int32(0);
}

} // namespace catalogue
