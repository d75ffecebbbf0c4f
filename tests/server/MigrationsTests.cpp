// The service's two engines are set up by two texts of each migration: both must make the same
// tables with the same columns in the same order (and which of them may be null), and the same
// indexes, or one engine's service reads a column the other's lacks.

#include "server/Migrations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A table as the test compares it: its columns, "name" or "name NOT NULL", in order.
using Tables = std::map<std::string, std::vector<std::string>>;

struct Shape {
    Tables tables;
    std::map<std::string, std::string> indexes; // name: "table(columns)"
};

std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string Squeezed(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')') {
            if (!word.empty())
                words.push_back(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The column of a definition inside CREATE TABLE, or empty for a table constraint.
std::string Column(std::string_view definition)
{
    const std::vector<std::string> words = Words(definition);
    if (words.empty())
        return {};
    const std::string first = Upper(words[0]);
    if (first == "PRIMARY" || first == "UNIQUE" || first == "FOREIGN" || first == "CHECK" || first == "CONSTRAINT")
        return {};
    return Upper(definition).find("NOT NULL") != std::string::npos ? words[0] + " NOT NULL" : words[0];
}

void Apply(Shape& shape, std::string_view sql)
{
    std::size_t at = 0;
    while (at < sql.size()) {
        std::size_t end = sql.find(';', at);
        if (end == std::string_view::npos)
            end = sql.size();
        const std::string_view statement = sql.substr(at, end - at);
        at = end + 1;
        const std::vector<std::string> words = Words(statement);
        if (words.size() >= 3 && Upper(words[0]) == "CREATE" && Upper(words[1]) == "TABLE") {
            // The definitions are the top-level comma-separated parts inside the first parentheses.
            const std::size_t open = statement.find('(');
            ASSERT_NE(open, std::string_view::npos) << statement;
            std::vector<std::string>& columns = shape.tables[words[2]];
            EXPECT_TRUE(columns.empty()) << words[2] << " made twice";
            int depth = 0;
            std::size_t start = open + 1;
            for (std::size_t i = open; i < statement.size(); ++i) {
                const char c = statement[i];
                if (c == '(') {
                    ++depth;
                } else if ((c == ',' && depth == 1) || (c == ')' && depth == 1)) {
                    if (std::string column = Column(statement.substr(start, i - start)); !column.empty())
                        columns.push_back(column);
                    start = i + 1;
                    if (c == ')')
                        break;
                } else if (c == ')') {
                    --depth;
                }
            }
        } else if (words.size() >= 6 && Upper(words[0]) == "ALTER" && Upper(words[3]) == "ADD" &&
                   Upper(words[4]) == "COLUMN") {
            const std::size_t column = statement.find(words[5], statement.find(words[4]) + words[4].size());
            shape.tables[words[2]].push_back(Column(statement.substr(column)));
        } else if (words.size() >= 5 && Upper(words[0]) == "CREATE" && Upper(words[1]) == "INDEX") {
            shape.indexes[words[2]] = Squeezed(statement.substr(statement.find(words[3]) + words[3].size()));
        } else {
            EXPECT_TRUE(words.empty()) << "a statement the test does not know: " << statement;
        }
    }
}

TEST(Migrations, BothEnginesMakeTheSameTablesColumnsAndIndexesAfterEveryMigration)
{
    Shape sqlite;
    Shape postgres;
    int version = 0;
    for (const catalogue::Migration& migration : catalogue::kMigrations) {
        EXPECT_EQ(migration.version, version + 1) << "migrations are numbered one after another";
        version = migration.version;
        Apply(sqlite, migration.sqlite);
        Apply(postgres, migration.postgres);
        EXPECT_EQ(sqlite.tables, postgres.tables) << "after migration " << version;
        EXPECT_EQ(sqlite.indexes, postgres.indexes) << "after migration " << version;
    }
    // The comparison reads what it should: the tables are there, with their columns.
    ASSERT_EQ(sqlite.tables.count("tokens"), 1u);
    EXPECT_EQ(sqlite.tables["tokens"],
              (std::vector<std::string>{"digest", "user_id NOT NULL", "kind NOT NULL", "expires_at NOT NULL",
                                        "paired_digest"}));
    EXPECT_EQ(sqlite.tables.size(), 16u);
    EXPECT_EQ(sqlite.indexes.at("watches_by_brand"), "watches(brand_id,id)");
}

// A difference the comparison must catch, made on purpose.
TEST(Migrations, AColumnOneEngineLacksIsSeen)
{
    Shape one;
    Shape other;
    Apply(one, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, PRIMARY KEY (id));");
    Apply(other, "CREATE TABLE t (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name TEXT);");
    EXPECT_NE(one.tables, other.tables);
    EXPECT_EQ(one.tables["t"], (std::vector<std::string>{"id", "name NOT NULL"}));
}

} // namespace
