// The JSON backend: the one place that parses JSON for Json::Read. Everything else sees a parsed
// body through the opaque views of platform/Json.h.
//
// What it costs in memory is the point of this file. A body is parsed into a tape: one 8-byte
// node for each value and each key, in the order they are written. Text and numbers are not
// copied: their nodes point into the body, which therefore has to outlive the document. Only text
// that holds escapes is copied, without them (never longer than it was). Objects and lists know
// where they end, so a key lookup steps over whole values; a list whose entries are lists or
// objects also keeps where each entry starts (4 bytes an entry), so that reading entry i costs
// the same for every i. A catalogue answer's document is smaller than the body, and the densest
// body there is, a list of 0s, needs four times the body.
//
// The grammar is strict JSON: text must be valid UTF-8 (without surrogates or overlong forms) and
// its escapes complete; a number beyond a double's range is refused, one too small for it reads
// as 0. A UTF-8 byte order mark at the start is skipped. Of a key written twice, the last value
// counts.

#include "platform/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace velmoro::Json::detail {

namespace {

// Offsets, lengths and counts are kept in 28 bits; a body up to this size fits them all.
constexpr std::size_t kLongestBody = std::size_t{1} << 28;

enum Tag : std::uint32_t { kNull, kFalse, kTrue, kInteger, kFloat, kText, kList, kObject };

// A text node whose characters sit in the document's copy of unescaped text; a list node whose
// entries' starts are kept in the document's `starts`.
constexpr std::uint32_t kFlag = 1u << 3;

struct Node {
    // The tag in bits 0-2, kFlag, and from bit 4 a length (text, numbers) or a count of entries
    // (lists) or members (objects).
    std::uint32_t head;
    // Text and numbers: where their characters start. An object: the node after its last member.
    // A flagged list: where its entries' starts begin in `starts`.
    std::uint32_t where;
    Tag tag() const { return static_cast<Tag>(head & 7u); }
    bool flagged() const { return (head & kFlag) != 0; }
    std::uint32_t size() const { return head >> 4; }
};

struct Failure {
    std::string message;
};

} // namespace

struct Document::Impl {
    std::string_view body; // not owned
    std::vector<Node> tape;
    std::vector<std::uint32_t> starts; // for each flagged list: the node of each entry, then the node after it
    std::string unescaped;

    // The node after `index` and everything inside it.
    std::uint32_t End(std::uint32_t index) const
    {
        const Node& node = tape[index];
        switch (node.tag()) {
        case kObject: return node.where;
        case kList: return node.flagged() ? starts[node.where + node.size()] : index + 1 + node.size();
        default: return index + 1;
        }
    }
    std::string_view Text(const Node& node) const
    {
        return (node.flagged() ? std::string_view(unescaped) : body).substr(node.where, node.size());
    }
};

namespace {

// The value of a number the parser accepted; false when it is beyond a double's range.
bool ToDouble(std::string_view text, double& out)
{
    if (std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc())
        return true;
    // Out of range: too large, or too small to be anything but 0 or a denormal. strtod tells which,
    // in the C locale whatever the process's is.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(text);
    out = strtod_l(copy.c_str(), nullptr, c);
    return std::isfinite(out);
}

class Parser {
public:
    Parser(std::string_view body, int maxDepth, Document::Impl& out) : body_(body), maxDepth_(maxDepth), out_(out) {}

    void ParseBody()
    {
        if (body_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        Reserve();
        SkipSpace();
        ParseValue(0);
        SkipSpace();
        if (pos_ != body_.size())
            Malformed();
    }

private:
    [[noreturn]] void Malformed() const
    {
        throw Failure{"JSON data error: malformed JSON at byte " + std::to_string(pos_ + 1)};
    }
    int Peek() const { return pos_ < body_.size() ? static_cast<unsigned char>(body_[pos_]) : -1; }
    void Expect(char c)
    {
        if (Peek() != static_cast<unsigned char>(c))
            Malformed();
        ++pos_;
    }
    void SkipSpace()
    {
        while (pos_ < body_.size() &&
               (body_[pos_] == ' ' || body_[pos_] == '\n' || body_[pos_] == '\r' || body_[pos_] == '\t'))
            ++pos_;
    }
    std::uint32_t Push(Tag tag, std::size_t size, std::size_t where)
    {
        out_.tape.push_back(Node{tag | static_cast<std::uint32_t>(size << 4), static_cast<std::uint32_t>(where)});
        return static_cast<std::uint32_t>(out_.tape.size() - 1);
    }

    // Sizes the tape for the most nodes the body can hold (one after each '[', '{', ',' and ':'
    // outside text, and the first) and the unescaped copy for all the text that has escapes, so
    // that neither grows, and so is never held twice, while the body is parsed.
    void Reserve()
    {
        std::size_t nodes = 1;
        std::size_t escapedText = 0;
        for (std::size_t i = pos_; i < body_.size(); ++i) {
            const char c = body_[i];
            if (c == '[' || c == '{' || c == ',' || c == ':') {
                ++nodes;
            } else if (c == '"') {
                const std::size_t start = ++i;
                bool escaped = false;
                for (; i < body_.size() && body_[i] != '"'; ++i) {
                    if (body_[i] == '\\')
                        escaped = true, ++i;
                }
                if (escaped)
                    escapedText += i - start;
            }
        }
        // A valid body has at most one node for every two bytes; a run of commas would say more.
        out_.tape.reserve(std::min(nodes, body_.size() / 2 + 1));
        out_.unescaped.reserve(escapedText);
    }

    void ParseValue(int depth)
    {
        switch (Peek()) {
        case '{': return ParseObject(depth + 1);
        case '[': return ParseList(depth + 1);
        case '"': return ParseText();
        case 't': return ParseWord("true", kTrue);
        case 'f': return ParseWord("false", kFalse);
        case 'n': return ParseWord("null", kNull);
        default: return ParseNumber();
        }
    }

    // The members of an object or the entries of a list, each read by `entry`, up to `close`;
    // returns how many there were.
    template <class Entry>
    std::size_t ParseEntries(int depth, char close, Entry entry)
    {
        if (depth > maxDepth_)
            throw Failure{"JSON data error: the body nests deeper than " + std::to_string(maxDepth_) + " levels"};
        ++pos_;
        SkipSpace();
        if (Peek() == close) {
            ++pos_;
            return 0;
        }
        for (std::size_t count = 1;; ++count) {
            entry();
            SkipSpace();
            if (Peek() == close) {
                ++pos_;
                return count;
            }
            Expect(',');
            SkipSpace();
        }
    }

    void ParseObject(int depth)
    {
        const std::uint32_t object = Push(kObject, 0, 0);
        const std::size_t count = ParseEntries(depth, '}', [&] {
            if (Peek() != '"')
                Malformed();
            ParseText();
            SkipSpace();
            Expect(':');
            SkipSpace();
            ParseValue(depth);
        });
        out_.tape[object] =
            Node{kObject | static_cast<std::uint32_t>(count << 4), static_cast<std::uint32_t>(out_.tape.size())};
    }

    void ParseList(int depth)
    {
        const std::uint32_t list = Push(kList, 0, 0);
        const std::size_t count = ParseEntries(depth, ']', [&] { ParseValue(depth); });
        out_.tape[list].head = kList | static_cast<std::uint32_t>(count << 4);
        // Entries of one node each are found by their index; other lists keep where each entry is.
        if (out_.tape.size() - list - 1 == count)
            return;
        out_.tape[list].head |= kFlag;
        out_.tape[list].where = static_cast<std::uint32_t>(out_.starts.size());
        std::uint32_t entry = list + 1;
        for (std::size_t i = 0; i < count; ++i) {
            out_.starts.push_back(entry);
            entry = out_.End(entry);
        }
        out_.starts.push_back(entry);
    }

    void ParseWord(std::string_view word, Tag tag)
    {
        if (body_.substr(pos_, word.size()) != word)
            Malformed();
        pos_ += word.size();
        Push(tag, 0, 0);
    }

    void ParseNumber()
    {
        const std::size_t start = pos_;
        auto digits = [this] {
            const std::size_t first = pos_;
            while (Peek() >= '0' && Peek() <= '9')
                ++pos_;
            if (pos_ == first)
                Malformed();
        };
        if (Peek() == '-')
            ++pos_;
        if (Peek() == '0')
            ++pos_;
        else
            digits();
        Tag tag = kInteger;
        if (Peek() == '.') {
            ++pos_;
            digits();
            tag = kFloat;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-')
                ++pos_;
            digits();
            tag = kFloat;
        }
        const std::string_view text = body_.substr(start, pos_ - start);
        // Integers of up to 300 digits are within a double's range; beyond 64 bits they are read
        // as doubles, and refused by integer fields.
        double value = 0;
        if ((tag == kFloat || text.size() > 300) && !ToDouble(text, value))
            throw Failure{"JSON data error: a number is out of range"};
        Push(tag, text.size(), start);
    }

    void ParseText()
    {
        ++pos_;
        const std::size_t start = pos_;
        std::size_t copyStart = std::string::npos; // where in `unescaped` this text begins, once it has an escape
        std::size_t run = start; // the first character not copied yet
        for (;;) {
            const int c = Peek();
            if (c == '"')
                break;
            if (c == '\\') {
                if (copyStart == std::string::npos)
                    copyStart = out_.unescaped.size();
                out_.unescaped.append(body_.substr(run, pos_ - run));
                ParseEscape();
                run = pos_;
            } else if (c < 0x20) { // the end of the body, or a control character
                Malformed();
            } else if (c < 0x80) {
                ++pos_;
            } else {
                SkipMultiByte();
            }
        }
        if (copyStart == std::string::npos) {
            Push(kText, pos_ - start, start);
        } else {
            out_.unescaped.append(body_.substr(run, pos_ - run));
            out_.tape.push_back(
                Node{kText | kFlag | static_cast<std::uint32_t>((out_.unescaped.size() - copyStart) << 4),
                     static_cast<std::uint32_t>(copyStart)});
        }
        ++pos_;
    }

    // One well-formed UTF-8 sequence of two to four bytes.
    void SkipMultiByte()
    {
        const int lead = Peek();
        int low = 0x80, high = 0xBF, following = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            following = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            following = 2, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            following = 3, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        else
            Malformed();
        ++pos_;
        for (int i = 0; i < following; ++i, low = 0x80, high = 0xBF) {
            if (Peek() < low || Peek() > high)
                Malformed();
            ++pos_;
        }
    }

    unsigned Hex4()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++pos_) {
            const int c = Peek();
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                Malformed();
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }

    void ParseEscape()
    {
        ++pos_;
        std::string& out = out_.unescaped;
        const int c = Peek();
        static constexpr std::string_view kEscaped = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
        const std::size_t simple = c < 0 ? std::string_view::npos : kEscaped.find(static_cast<char>(c));
        if (simple != std::string_view::npos) {
            out += kMeant[simple];
            ++pos_;
            return;
        }
        if (c != 'u')
            Malformed();
        ++pos_;
        unsigned code = Hex4();
        if (code >= 0xDC00 && code <= 0xDFFF)
            Malformed(); // the second half of a pair, alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            Expect('\\');
            Expect('u');
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF)
                Malformed();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        auto byte = [&out](unsigned value) { out += static_cast<char>(value); };
        if (code < 0x80) {
            byte(code);
        } else if (code < 0x800) {
            byte(0xC0 | (code >> 6)), byte(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            byte(0xE0 | (code >> 12)), byte(0x80 | ((code >> 6) & 0x3F)), byte(0x80 | (code & 0x3F));
        } else {
            byte(0xF0 | (code >> 18)), byte(0x80 | ((code >> 12) & 0x3F)), byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        }
    }

    std::string_view body_;
    std::size_t pos_ = 0;
    int maxDepth_;
    Document::Impl& out_;
};

const Document::Impl& DocumentOf(Value value) { return *static_cast<const Document::Impl*>(value.document); }
const Node& NodeOf(Value value) { return *static_cast<const Node*>(value.node); }
std::uint32_t IndexOf(Value value)
{
    return static_cast<std::uint32_t>(static_cast<const Node*>(value.node) - DocumentOf(value).tape.data());
}
Value ValueAt(Value within, std::uint32_t index) { return Value{&DocumentOf(within).tape[index], within.document}; }

} // namespace

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Value Document::root() const { return Value{impl_->tape.data(), impl_.get()}; }

Result<Document> Document::Parse(std::string_view body, int maxDepth)
{
    if (body.size() > kLongestBody)
        return Result<Document>::Failure("JSON data error: the body is longer than " +
                                         std::to_string(kLongestBody >> 20) + " MiB");
    auto impl = std::make_unique<Impl>();
    impl->body = body;
    try {
        Parser(body, maxDepth, *impl).ParseBody();
    } catch (const Failure& failure) {
        return Result<Document>::Failure(failure.message);
    }
    return Document(std::move(impl));
}

Kind KindOf(Value value)
{
    if (value.node == nullptr)
        return Kind::Absent;
    switch (NodeOf(value).tag()) {
    case kNull: return Kind::Null;
    case kFalse:
    case kTrue: return Kind::Bool;
    case kInteger: return Kind::Integer;
    case kFloat: return Kind::Float;
    case kText: return Kind::String;
    case kList: return Kind::Array;
    case kObject: return Kind::Object;
    }
    return Kind::Null;
}

bool AsBool(Value value) { return NodeOf(value).tag() == kTrue; }

bool AsInt64(Value value, std::int64_t& out)
{
    const std::string_view text = DocumentOf(value).Text(NodeOf(value));
    if (NodeOf(value).tag() == kInteger)
        return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
    const double number = AsDouble(value);
    if (std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return false;
    out = static_cast<std::int64_t>(number);
    return true;
}

double AsDouble(Value value)
{
    double number = 0;
    ToDouble(DocumentOf(value).Text(NodeOf(value)), number);
    return number;
}

std::string_view AsString(Value value) { return DocumentOf(value).Text(NodeOf(value)); }

std::size_t Size(Value array) { return NodeOf(array).size(); }

Value At(Value array, std::size_t index)
{
    const Node& list = NodeOf(array);
    const auto entry = static_cast<std::uint32_t>(index);
    return ValueAt(array, list.flagged() ? DocumentOf(array).starts[list.where + entry] : IndexOf(array) + 1 + entry);
}

Value Member(Value object, std::string_view key)
{
    const Document::Impl& document = DocumentOf(object);
    const std::uint32_t end = NodeOf(object).where;
    std::uint32_t found = 0;
    for (std::uint32_t index = IndexOf(object) + 1; index < end; index = document.End(index + 1)) {
        if (document.Text(document.tape[index]) == key)
            found = index + 1; // no early return: of a key written twice, the last counts
    }
    return found == 0 ? Value{} : ValueAt(object, found);
}

} // namespace velmoro::Json::detail
