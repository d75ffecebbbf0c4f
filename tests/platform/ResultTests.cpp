// The one failure type: values, reasons and kinds come out as they went in, VELMORO_TRY hands a
// failure up unchanged from any Result to any other and stops the function there; the places
// that make failures say their kind.

#include "platform/Result.h"
#include "platform/ar/CameraSources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velmoro;

namespace {

Result<int> Number(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Error{"\"" + text + "\" is no number", ErrorKind::Data};
    return std::stoi(text);
}

Result<void> CheckSmall(int value)
{
    if (value > 99)
        return Error{std::to_string(value) + " is too large", ErrorKind::Refused};
    return {};
}

// Counts how far it got, so a test sees that a failure stops the function where it happens.
Result<std::unique_ptr<int>> SmallNumber(const std::string& text, int& steps)
{
    const int value = VELMORO_TRY(Number(text));
    ++steps;
    VELMORO_TRY(CheckSmall(value));
    ++steps;
    return std::make_unique<int>(value);
}

Result<void> SumOfSmall(const std::vector<std::string>& texts, int& sum)
{
    int steps = 0;
    for (const std::string& text : texts)
        sum += *VELMORO_TRY(SmallNumber(text, steps));
    return {};
}

} // namespace

TEST(Result, TryYieldsTheValueOrHandsTheFirstFailureUp)
{
    struct Case {
        std::string text;
        int steps;
        std::string error;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"42", 2, "", ErrorKind::Other},
        {"4x", 0, "\"4x\" is no number", ErrorKind::Data},
        {"", 0, "\"\" is no number", ErrorKind::Data},
        {"123", 1, "123 is too large", ErrorKind::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int steps = 0;
        Result<std::unique_ptr<int>> small = SmallNumber(c.text, steps);
        EXPECT_EQ(small.ok(), c.error.empty());
        EXPECT_EQ(small.error(), c.error);
        EXPECT_EQ(small.kind(), c.kind);
        EXPECT_EQ(steps, c.steps);
        if (small) {
            EXPECT_EQ(*small.value(), 42);
        }
    }
}

TEST(Result, VoidResultsCarryOnlyTheReasonAndTryStopsALoopAtTheFirstFailure)
{
    int sum = 0;
    ASSERT_TRUE(SumOfSmall({"1", "2", "3"}, sum).ok());
    EXPECT_EQ(sum, 6);

    sum = 0;
    const Result<void> failed = SumOfSmall({"1", "200", "x"}, sum);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "200 is too large");
    EXPECT_EQ(failed.kind(), ErrorKind::Refused);
    EXPECT_EQ(sum, 1);

    const Result<void> done;
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(done.error().empty());
}

TEST(Result, AValueTakenFromATemporaryOutlivesIt)
{
    std::unique_ptr<int> taken = Result<std::unique_ptr<int>>(std::make_unique<int>(7)).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);
    EXPECT_EQ(Result<std::string>::Failure("gone").error(), "gone");
}

TEST(Result, FailuresSayTheirKindWhereTheyAreMade)
{
    test::TempDir folder;
    EXPECT_EQ(CheckArSource((folder.path() / "missing.avi").string()).kind(), ErrorKind::NotFound);
    EXPECT_EQ(CheckArSource(folder.path().string()).kind(), ErrorKind::NotFound); // no pictures in it
    EXPECT_TRUE(CheckArSource("").ok());
}
