// Reading service answers into records: exact key names, defaults, unknown keys, nesting and
// lists, and every way a body can be wrong.

#include "platform/Json.h"
#include "platform/Log.h"
#include "service/CatalogueRecords.h"
#include "tests/support/WatchesPage.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmoro;

namespace {

// Feeds JSON bodies to Json::Read and checks either the record that comes out or the wording of
// the error. Bodies are read into service records such as Watches and into two records declared
// here, whose VELMORO_FIELDS list ties members to keys. A read gives a JsonResult, so ok() is
// asserted before value() is touched. Two outcomes of bad data are told apart: a wrong body fails
// the whole read, while an unreadable record inside a list is dropped and logged and the read
// still succeeds. The last test goes the other way, writing records with Json::Write and reading
// them back.
struct Everything {
    // The first four defaults differ from 0, false and empty text, so a reader that cleared a
    // field on an absent or null key would be caught.
    int number = -1;
    bool flag = true;
    std::string text = "default";
    double ratio = 0.5;
    std::vector<int> ids;
    std::vector<std::string> tags;
    // Wide enough for 5000000000, which does not fit the 32-bit number field.
    std::int64_t big = 0;
    // The member names given here are also the keys in the bodies, so renaming a member changes
    // the key it is read from.
    VELMORO_FIELDS(number, flag, text, ratio, ids, tags, big)
};

TEST(Json, FillsAPageByExactKeyNamesAndIgnoresUnknownKeys)
{
    // The brand value nests an object, a list and a null. Passing over it must consume exactly
    // that value, or the watch with id 8 behind it would not be read.
    const std::string body = R"({
        "error": true, "next_page_id": 2, "total": 99, "Watches": [],
        "watches": [
            {"id": 7, "name": "Meridian Pilot", "price": "$ 1,200.00", "is_favorite": true,
             "options": [{"name": "Strap", "value": "Leather", "colour": "brown"}, {}],
             "brand": {"id": 3, "deep": [1, 2, {"x": null}]}},
            {"id": 8}
        ]})";
    JsonResult<Watches> page = Json::Read<Watches>(body);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_TRUE(page.value().error);
    EXPECT_EQ(page.value().next_page_id, 2);
    ASSERT_EQ(page.value().watches.size(), 2u);
    const Watch& first = page.value().watches[0];
    EXPECT_EQ(first.id, 7);
    EXPECT_EQ(first.name, "Meridian Pilot");
    EXPECT_EQ(first.price, "$ 1,200.00");
    EXPECT_TRUE(first.is_favorite);
    ASSERT_EQ(first.options.size(), 2u);
    EXPECT_EQ(first.options[0].name, "Strap");
    EXPECT_EQ(first.options[0].value, "Leather");
    // The body gives this option no link, so the field keeps its default, as do the fields of the
    // empty second option.
    EXPECT_EQ(first.options[0].link, "");
    EXPECT_EQ(first.options[1].name, "");
    const Watch& second = page.value().watches[1];
    EXPECT_EQ(second.id, 8);
    EXPECT_EQ(second.name, "");
    EXPECT_FALSE(second.is_favorite);
    EXPECT_TRUE(second.options.empty());
}

TEST(Json, AbsentAndNullKeysKeepTheirDefaults)
{
    // An empty object is a valid body: no key is required, and the record comes out with its
    // defaults.
    JsonResult<Everything> empty = Json::Read<Everything>("{}");
    ASSERT_TRUE(empty.ok());
    JsonResult<Everything> nulls =
        Json::Read<Everything>(R"({"number":null,"flag":null,"text":null,"ratio":null,"ids":null,"tags":null})");
    ASSERT_TRUE(nulls.ok()) << nulls.error();
    // Pointers into the two results, so nothing is copied; both results stay alive until the loop
    // is done.
    for (const Everything* e : {&empty.value(), &nulls.value()}) {
        EXPECT_EQ(e->number, -1);
        EXPECT_TRUE(e->flag);
        EXPECT_EQ(e->text, "default");
        EXPECT_EQ(e->ratio, 0.5);
        EXPECT_TRUE(e->ids.empty());
    }
    JsonResult<Watches> page = Json::Read<Watches>(R"({"watches":[]})");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.value().next_page_id, 0) << "a page without next_page_id ends the paging";
}

TEST(Json, OptionalRecordsEnumsAndScalarLists)
{
    JsonResult<WatchById> found = Json::Read<WatchById>(R"({"error":false,"watch":{"id":42,"name":"Diver"}})");
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found.value().watch.has_value());
    EXPECT_EQ(found.value().watch->id, 42);
    // An optional record reads as none both when its key is absent and when its value is null;
    // neither is an error.
    for (const char* body : {R"({"message":"gone"})", R"({"watch":null})"}) {
        JsonResult<WatchById> none = Json::Read<WatchById>(body);
        ASSERT_TRUE(none.ok()) << body;
        EXPECT_FALSE(none.value().watch.has_value()) << body;
    }

    // The body itself may be a list, read straight into a vector without a record around it.
    JsonResult<std::vector<Recommendation>> feed = Json::Read<std::vector<Recommendation>>(
        R"([{"name":"Summer","relation_id":5,"relation_type":2},{"relation_type":17}])");
    ASSERT_TRUE(feed.ok()) << feed.error();
    EXPECT_EQ(feed.value()[0].relation_type, RelationType::category);
    // An enum is read from its number: 2 becomes category, and 17 is stored as it is rather than
    // refused, so code that switches on a relation type has to expect unlisted numbers.
    EXPECT_EQ(static_cast<int>(feed.value()[1].relation_type), 17) << "kept as received";

    // Number forms cross over where no value is lost: 2 fills a double, 5.0 fills an int, and
    // 5000000000 needs the 64-bit field.
    JsonResult<Everything> lists =
        Json::Read<Everything>(R"({"ids":[3,1,2],"tags":["a","b"],"ratio":2,"number":5.0,"big":5000000000})");
    ASSERT_TRUE(lists.ok()) << lists.error();
    EXPECT_EQ(lists.value().ids, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(lists.value().tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lists.value().ratio, 2.0);
    EXPECT_EQ(lists.value().number, 5) << "a whole number written with a fraction is an integer";
    EXPECT_EQ(lists.value().big, 5'000'000'000);
}

TEST(Json, WrongBodiesAreDataErrorsThatNameThePlace)
{
    struct Case {
        const char* body;
        const char* where; // a part of the error message
    };
    // The whole body is wrong in these cases. 2147483648 and -2147483649 lie one step outside a
    // 32-bit int. 18446744073709551615 is the largest unsigned 64-bit value, so it must not wrap
    // to -1 on its way into an int. A null body is refused although a null key keeps its default.
    // 1e400 exceeds a double, and it fails the body even inside a watch of the list, where a mere
    // type mismatch would cost that one watch.
    const std::vector<Case> cases = {
        {"", "malformed"},
        {"{\"watches\": [", "malformed"},
        {"{'id': 1}", "malformed"},
        {"null", "the body"},
        {"[]", "the body"},
        {R"({"next_page_id":"2"})", "next_page_id: expected an integer, found text"},
        {R"({"error":"yes"})", "error: expected true or false"},
        {R"({"watches":{}})", "watches: expected a list"},
        {R"({"next_page_id":2147483648})", "next_page_id: the number does not fit"},
        {R"({"next_page_id":-2147483649})", "next_page_id: the number does not fit"},
        {R"({"next_page_id":1.5})", "next_page_id: expected an integer"},
        {R"({"next_page_id":18446744073709551615})", "next_page_id: the number does not fit"},
        {"{\"watches\":[{\"name\":\"\xff\xfe\"}]}", "malformed"},
        {R"({"next_page_id": 1e400})", "a number is out of range"},
        {R"({"watches":[{"id":1,"diameter":-1e400}]})", "a number is out of range"},
    };
    for (const Case& c : cases) {
        JsonResult<Watches> page = Json::Read<Watches>(c.body);
        ASSERT_FALSE(page.ok()) << c.body;
        // The message is searched for a part, not compared whole, so its remaining wording may
        // change without touching this table.
        EXPECT_NE(page.error().find(c.where), std::string::npos) << c.body << " gave: " << page.error();
        EXPECT_EQ(page.kind(), ErrorKind::Data) << c.body;
    }
    // The counterpart of the overflow cases above: the two outermost int values themselves must
    // still be accepted.
    JsonResult<Watches> edge = Json::Read<Watches>(R"({"next_page_id":2147483647,"watches":[{"id":-2147483648}]})");
    ASSERT_TRUE(edge.ok()) << edge.error();
    EXPECT_EQ(edge.value().next_page_id, std::numeric_limits<int>::max());
    EXPECT_EQ(edge.value().watches[0].id, std::numeric_limits<int>::min());
}

// Dropping a record is tolerated so that one bad watch does not cost the page, but it has to leave
// a trace in the log that names the place.
TEST(Json, ARecordOfAListThatCannotBeReadIsLeftOutAndLoggedAndTheRestIsRead)
{
    // Installs itself as the log's sink for its own lifetime. The destructor takes it out again
    // even when a failed ASSERT leaves the test early; otherwise the log would keep a pointer to a
    // dead local.
    struct Lines final : Log::Sink {
        std::vector<std::string> errors;
        Lines() { Log::SetSink(this); }
        ~Lines() override { Log::SetSink(nullptr); }
        // The line arrives as a view, so the text is copied into errors to outlive the call.
        void Write(Log::Level level, std::string_view line) override
        {
            if (level == Log::Level::Error)
                errors.emplace_back(line);
        }
    } lines;
    struct Case {
        const char* body;
        std::vector<int> kept; // the ids read, in order
        const char* where; // a part of the logged line
    };
    // The index in the message is the position in the body, not in the list that is kept: in the
    // first case watches[1] is dropped for its numeric price and ids 1 and 3 remain. In the last
    // case both watches go, leaving an empty list and still no error, and the line checked is the
    // one for watches[1], the later of the two.
    const Case cases[] = {
        {R"({"watches":[{"id":1},{"id":2,"price":12.5},{"id":3}],"next_page_id":4})",
         {1, 3},
         "watches[1].price: expected text"},
        {R"({"watches":[{"id":5000000000},{"id":2}],"next_page_id":4})", {2}, "watches[0].id: the number does not fit"},
        {R"({"watches":[7,{"id":2}],"next_page_id":4})", {2}, "watches[0]: expected an object"},
        {R"({"watches":[{"id":1,"price":1},{"id":2,"price":2}],"next_page_id":4})", {}, "watches[1].price"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The sink is shared by the cases, so lines of the case before must go first.
        lines.errors.clear();
        JsonResult<Watches> page = Json::Read<Watches>(c.body);
        ASSERT_TRUE(page.ok()) << page.error();
        std::vector<int> ids;
        for (const Watch& watch : page.value().watches)
            ids.push_back(watch.id);
        EXPECT_EQ(ids, c.kept);
        EXPECT_EQ(page.value().next_page_id, 4) << "the fields after the list are read too";
        // Must be an ASSERT: back() on an empty vector is undefined.
        ASSERT_FALSE(lines.errors.empty());
        EXPECT_NE(lines.errors.back().find(c.where), std::string::npos) << lines.errors.back();
    }
    // A record nested in a record's list: the option goes, its watch stays.
    JsonResult<Watches> nested =
        Json::Read<Watches>(R"({"watches":[{"id":9,"options":[{"name":false},{"name":"Strap"}]}]})");
    // Only the innermost record that fails is dropped. The option with a boolean name goes, so
    // Strap moves from index 1 in the body to index 0 in the result.
    ASSERT_TRUE(nested.ok()) << nested.error();
    ASSERT_EQ(nested.value().watches.size(), 1u);
    ASSERT_EQ(nested.value().watches[0].options.size(), 1u);
    EXPECT_EQ(nested.value().watches[0].options[0].name, "Strap");
    // A list of plain values has no records to leave out: the body is wrong.
    EXPECT_FALSE(Json::Read<Everything>(R"({"ids":[1,"2"]})").ok());
}

// Error texts can reach the log, as the dropped records above show, so they may name the place and
// the expected type but not repeat values from the body.
TEST(Json, ErrorsNeverQuoteTheBody)
{
    const std::string secret = "eyJhbGciOi-secret-token";
    // Two routes to an error with the token in reach: a syntax error right behind the text, and a
    // well-formed text where an integer is expected.
    for (const std::string& body :
         {R"({"access_token":")" + secret + R"(" oops})", R"({"next_page_id":")" + secret + R"("})"}) {
        JsonResult<Watches> page = Json::Read<Watches>(body);
        ASSERT_FALSE(page.ok());
        EXPECT_EQ(page.error().find("secret"), std::string::npos) << page.error();
    }
    // The same rule for numbers: the range error must not repeat the digits.
    JsonResult<Watches> huge = Json::Read<Watches>(R"({"next_page_id": 31e400})");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().find("31e400"), std::string::npos) << huge.error();
}

TEST(Json, NestingDeeperThanTheLimitIsRefused)
{
    // Builds a body that is depth levels deep, counting the outer object as the first, so it adds
    // depth - 1 brackets. A depth of 3 gives {"watches":[[]]}. With kMaxDepth + 1 the body is one
    // level past the limit.
    auto nested = [](int depth) {
        std::string body = "{\"watches\":";
        for (int i = 1; i < depth; ++i)
            body += "[";
        for (int i = 1; i < depth; ++i)
            body += "]";
        return body + "}";
    };
    JsonResult<Watches> deep = Json::Read<Watches>(nested(Json::kMaxDepth + 1));
    ASSERT_FALSE(deep.ok());
    EXPECT_NE(deep.error().find("deeper"), std::string::npos) << deep.error();
    // A million open brackets would exhaust the stack of a reader that recursed without a limit;
    // the read has to come back with an error instead.
    JsonResult<Watches> hostile = Json::Read<Watches>(std::string(1'000'000, '['));
    EXPECT_FALSE(hostile.ok());
    // Brackets inside text do not count as nesting.
    JsonResult<Watches> text = Json::Read<Watches>(R"({"watches":[{"name":")" + std::string(200, '[') + R"("}]})");
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text.value().watches[0].name.size(), 200u);
}

// Holds one field for each kind of value the edge cases aim at, with rows as a list of lists to
// reach nested plain values.
struct Edge {
    std::string text;
    std::int64_t whole = 0;
    // Starts at -1 so that a body reading as 0 can be told from a field that was not filled.
    double real = -1;
    int small = 0;
    bool flag = false;
    std::vector<std::vector<int>> rows;
    VELMORO_FIELDS(text, whole, real, small, flag, rows)
};

TEST(Json, TextAndNumbersAtTheEdgesReadAsWritten)
{
    using namespace std::string_literals;
    // Both members are std::string rather than const char*, since one text contains a NUL
    // character that would end a C string early.
    struct Case {
        std::string body;
        std::string text;
    };
    const Case texts[] = {
        {R"({"text":"a\"b\\c\/d\b\f\n\r\t"})", "a\"b\\c/d\b\f\n\r\t"},
        {R"({"text":"nul\u0000inside"})", "nul\0inside"s},
        {R"({"text":"\u00fc \u20AC \ud83d\ude00"})", "\u00fc \u20ac \U0001F600"},
        {"{\"text\":\"\u00fc \u20ac \U0001F600\"}", "\u00fc \u20ac \U0001F600"},
        {R"({"te\u0078t":"an escaped key"})", "an escaped key"},
        {R"({"text":"first","text":"last"})", "last"},
        {"\xEF\xBB\xBF{\"text\":\"after a byte order mark\"}", "after a byte order mark"},
        {" \t\r\n{ \"text\" : \"spaced\" } \n", "spaced"},
        {R"({"text":"\\u0041 stays as written"})", "\\u0041 stays as written"},
    };
    for (const Case& c : texts) {
        JsonResult<Edge> read = Json::Read<Edge>(c.body);
        ASSERT_TRUE(read.ok()) << c.body << ": " << read.error();
        EXPECT_EQ(read.value().text, c.text) << c.body;
    }

    // The smallest 64-bit integer must be read without overflowing on its digits before the sign
    // is applied. 1e2 has an exponent but is the whole number 100, so an int takes it.
    JsonResult<Edge> numbers =
        Json::Read<Edge>(R"({"whole":-9223372036854775808,"real":18446744073709551616,"small":1e2})");
    ASSERT_TRUE(numbers.ok()) << numbers.error();
    EXPECT_EQ(numbers.value().whole, std::numeric_limits<std::int64_t>::min());
    // The value is 2 to the 64th, which a double holds exactly, so the comparison needs no
    // tolerance.
    EXPECT_EQ(numbers.value().real, 18446744073709551616.0) << "beyond 64 bits, a number field still reads it";
    EXPECT_EQ(numbers.value().small, 100);
    struct Real {
        const char* body;
        double value;
    };
    // Values are compared exactly, so reading has to round to the nearest double as the compiler
    // does for the literals. Too small is not an error as too large is: 1e-400 becomes 0. For -0
    // either sign of zero passes, since the two compare equal.
    const Real reals[] = {
        {R"({"real":9223372036854775807})", 9223372036854775807.0},
        {R"({"real":-0})", 0.0},
        {R"({"real":2.5E+3})", 2500.0},
        {R"({"real":1e-400})", 0.0}, // too small for a double: 0
        {R"({"real":4.9e-324})", std::numeric_limits<double>::denorm_min()},
        {R"({"real":0.1})", 0.1},
    };
    for (const Real& r : reals) {
        JsonResult<Edge> read = Json::Read<Edge>(r.body);
        ASSERT_TRUE(read.ok()) << r.body << ": " << read.error();
        EXPECT_EQ(read.value().real, r.value) << r.body;
    }
}

// Byte positions in the messages count from 1 and name the byte where the grammar breaks.
TEST(Json, BodiesOutsideStrictJsonAreMalformedAtTheirByte)
{
    using namespace std::string_literals;
    struct Case {
        std::string body;
        std::string error; // a part of the message
    };
    // In {"real":01} the digit 1 is at offset 9, hence byte 10: a leading zero ends the number
    // there. For bad UTF-8 the byte named is the first that cannot continue the sequence: C0 is
    // wrong by itself at byte 10, ED is fine until A0 at byte 11, and E2 82 lacks its third byte,
    // so the closing quote at byte 12 is blamed. The body ending in \0 needs the s suffix, or the
    // NUL would be cut off and the rest would be valid JSON.
    const Case cases[] = {
        // Numbers.
        {R"({"whole":9223372036854775808})", "whole: the number does not fit"},
        {R"({"whole":-123456789012345678901234567890})", "whole: the number does not fit"},
        {R"({"real":1)" + std::string(400, '0') + "}", "a number is out of range"},
        {R"({"real":01})", "malformed JSON at byte 10"},
        {R"({"real":1.})", "malformed JSON at byte 11"},
        {R"({"real":.5})", "malformed JSON at byte 9"},
        {R"({"real":+1})", "malformed"},
        {R"({"real":-})", "malformed"},
        {R"({"real":1e})", "malformed"},
        {R"({"real":0x10})", "malformed"},
        {R"({"real":NaN})", "malformed"},
        {R"({"real":Infinity})", "malformed"},
        // Escapes.
        {R"({"text":"\ud800"})", "malformed"},
        {R"({"text":"\udc00"})", "malformed"},
        {R"({"text":"\ud800\u0041"})", "malformed"},
        {R"({"text":"\x41"})", "malformed JSON at byte 11"},
        {R"({"text":"\u12"})", "malformed"},
        {R"({"text":"\u12G4"})", "malformed"},
        {"{\"text\":\"ends in an escape\\", "malformed"},
        // Characters in text: controls, and bytes that are no UTF-8.
        {"{\"text\":\"a\x01z\"}", "malformed JSON at byte 11"},
        {"{\"text\":\"two\nlines\"}", "malformed"},
        {"{\"text\":\"\xC0\xAF\"}", "malformed JSON at byte 10"}, // an overlong '/'
        {"{\"text\":\"\xED\xA0\x80\"}", "malformed JSON at byte 11"}, // a surrogate
        {"{\"text\":\"\xF4\x90\x80\x80\"}", "malformed JSON at byte 11"}, // beyond U+10FFFF
        {"{\"text\":\"\xE2\x82\"}", "malformed JSON at byte 12"}, // cut short
        {"{\"text\":\"\x80\"}", "malformed JSON at byte 10"},
        {"{\"text\":\"\xF8\x88\x80\x80\x80\"}", "malformed"},
        {"{\"text\":\"unterminated", "malformed"},
        // Structure.
        {"{\"text\":\"a\"}\0"s, "malformed JSON at byte 13"},
        {R"({"text":"a",})", "malformed"},
        {R"({"rows":[[1],]})", "malformed"},
        {R"({"text" "a"})", "malformed"},
        {R"({text:"a"})", "malformed"},
        {R"({"flag":tru})", "malformed"},
        {R"({"flag":true} {})", "malformed JSON at byte 15"},
        {R"({"rows":[[1] [2]]})", "malformed"},
        {"{\"rows\":[]", "malformed"},
    };
    for (const Case& c : cases) {
        JsonResult<Edge> read = Json::Read<Edge>(c.body);
        ASSERT_FALSE(read.ok()) << c.body;
        EXPECT_NE(read.error().find(c.error), std::string::npos) << c.body << " gave: " << read.error();
    }
    // 257 MiB of blanks, one MiB past the limit. The message must be about length, so that check
    // has to come before blank input is reported as malformed.
    const std::string tooLong(257u << 20, ' ');
    JsonResult<Edge> huge = Json::Read<Edge>(tooLong);
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error().find("longer than 256 MiB"), std::string::npos) << huge.error();
}

TEST(Json, ListsAndRecordsOfAnyLengthAndShape)
{
    // Entries of one value and entries of many, mixed in one list.
    JsonResult<Edge> rows = Json::Read<Edge>(R"({"rows":[[],[1,2],[],[3,[],4]],"flag":true})");
    // The inner [] stands where an int is expected. Plain values are not dropped like records, so
    // the whole body fails.
    EXPECT_FALSE(rows.ok()) << "a list inside a list of numbers";
    rows = Json::Read<Edge>(R"({"rows":[[],[1,2],[],[3]],"flag":true})");
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows.value().rows, (std::vector<std::vector<int>>{{}, {1, 2}, {}, {3}}));
    EXPECT_TRUE(rows.value().flag);
    // An empty object is a readable record with default fields, so it keeps its place: three
    // entries give three watches, and the empty option stays in front of x.
    JsonResult<Watches> mixed = Json::Read<Watches>(R"({"watches":[{},{"id":2,"options":[{},{"name":"x"}]},{}]})");
    ASSERT_TRUE(mixed.ok()) << mixed.error();
    ASSERT_EQ(mixed.value().watches.size(), 3u);
    EXPECT_EQ(mixed.value().watches[1].id, 2);
    EXPECT_EQ(mixed.value().watches[1].options[1].name, "x");

    // A long list of tiny values, each in its place.
    std::string body = "{\"rows\":[[";
    for (int i = 0; i < 100'000; ++i)
        body += std::to_string(i % 10) + ",";
    // Turns the comma after the last number into the bracket that closes the inner list; the line
    // below closes the outer list and the object.
    body.back() = ']';
    body += "]}";
    JsonResult<Edge> tiny = Json::Read<Edge>(body);
    ASSERT_TRUE(tiny.ok()) << tiny.error();
    ASSERT_EQ(tiny.value().rows.at(0).size(), 100'000u);
    // The last index is 99,999, and 99,999 % 10 is 9, so a lost or shifted value would show here.
    EXPECT_EQ(tiny.value().rows[0][99'999], 9);

    // A record among thousands of keys it does not know, before and after its own.
    std::string many = "{";
    for (int i = 0; i < 20'000; ++i)
        many += "\"key" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
    many += R"("text":"found","small":7,)";
    // These unknown objects contain a text key of their own. Skipping them has to skip their inner
    // keys as well, or the last would overwrite "found".
    for (int i = 0; i < 20'000; ++i)
        many += "\"other" + std::to_string(i) + "\":{\"text\":\"not this one\"},";
    many += R"("flag":true})";
    JsonResult<Edge> record = Json::Read<Edge>(many);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record.value().text, "found");
    EXPECT_EQ(record.value().small, 7);
    EXPECT_TRUE(record.value().flag);
}

TEST(Json, WrittenRecordsReadBackTheSame)
{
    Watches page = test::MakeWatchesPage(3);
    // Quote, backslash and control characters have to be escaped on writing, since the reader
    // refuses raw control bytes in text.
    page.watches[1].name = "Quote \" backslash \\ newline \n tab \t bell \x07 ü";
    const std::string text = Json::Write(page);
    JsonResult<Watches> back = Json::Read<Watches>(text);
    ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
    // Comparing the two written texts covers each field that Write puts out, without needing an
    // equality operator on the records.
    EXPECT_EQ(Json::Write(back.value()), text);
    EXPECT_EQ(back.value().watches[1].name, page.watches[1].name);
    EXPECT_EQ(back.value().watches[2].options[1].link, "https://shop.example/straps");

    // An empty optional is written as null rather than left out, which reads back as none.
    WatchById none;
    EXPECT_EQ(Json::Write(none), R"({"error":false,"message":"","watch":null})");
    // Enums are written as their number, brand as 3, matching how they are read.
    EXPECT_EQ(Json::Write(Recommendation{"a", "b", 1, RelationType::brand}),
              R"({"name":"a","image":"b","relation_id":1,"relation_type":3})");
}

} // namespace
