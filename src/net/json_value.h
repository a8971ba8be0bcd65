// JSON values and a small recursive-descent parser over a byte range. The
// parser is tolerant in the ways the snapshot reader relies on (numbers in
// strtod's grammar, bytes after the first value are left alone) and bounded in
// nesting depth, because its input comes from the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace jv {

enum class Kind { Null, Bool, Number, String, Array, Object };

// One parsed value. Only the fields of the value's own kind are set; the
// others keep their defaults, so a reader may take `number`, `integer` or
// `text` without checking the kind first.
struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    int64_t integer = 0; // set when the number text had no fraction or exponent
    bool isInt = false;  // the number text held none of '.', 'e', 'E'
    std::string text;
    std::vector<Value> elements;
    size_t length = 0; // an Array's element count in the text, kept or not
    std::map<std::string, Value, std::less<>> entries; // by byte-wise key order

    // The member's text if it exists and is a String, else `def`.
    std::string getStr(std::string_view key, const std::string &def) const;
    // 0 if absent or not a Number; `integer` if isInt; else `number`
    // truncated toward zero (0 when outside the signed 64-bit range).
    int64_t getInt(std::string_view key) const;
    // The member, or nullptr when this is not an Object or lacks it.
    const Value *find(std::string_view key) const;
};

// Deepest nesting of arrays and objects the parser accepts.
inline constexpr int kMaxDepth = 200;

// How much of a document the parser keeps. What lies beyond a bound is still
// parsed (the text must be valid JSON as a whole) but not stored: further
// array elements, further new object members, the rest of a long string,
// every value once the tree holds maxValues. A skipped part costs no memory
// beyond its nesting, so the tree stays small whatever the input holds.
struct Limits {
    size_t maxElements = SIZE_MAX;    // elements kept per array
    size_t maxMembers = SIZE_MAX;     // distinct keys kept per object
    size_t maxValues = SIZE_MAX;      // values kept in the whole tree
    size_t maxStringBytes = SIZE_MAX; // bytes kept per string (and key)
    size_t maxTextBytes = SIZE_MAX;   // string bytes kept in the whole tree
};
// The bounds for documents from other machines: a snapshot of 4096 CPUs
// and 1024 of everything else fits; the tree stays under about 30 MB.
inline constexpr Limits kPeerLimits{4096, 1024, 131072, 1024, 4u << 20};

// Cursor over [begin, end). The bytes are not owned: the caller keeps them
// alive while parsing. Nothing outside the range is ever read, so the range
// need not end in a zero byte. Numbers follow strtod's grammar (a leading
// "+", hexadecimal, "inf", "NaN") in the "C" locale, on every platform.
class Parser {
public:
    Parser(const char *begin, const char *end, const Limits &limits = Limits{})
        : cursor(begin), end(end), limits_(limits) {}

    // Parses one value at the cursor and leaves the cursor just behind it.
    // Bytes after the value are not examined.
    bool parseValue(Value &out);
    // Steps of parseValue: the cursor is on the opening '{' or '"'.
    bool parseObject(Value &out);
    bool parseString(std::string &out);

    const char *cursor;
    const char *end;

private:
    // parseValue into a value known to be default (fresh list element or member).
    bool parseInto(Value &out);
    bool parseArray(Value &out);
    bool parseNumber(Value &out);
    void skipWhitespace();
    // Appends to a string what the per-string and whole-tree bounds keep.
    void keepBytes(std::string &out, const char *bytes, size_t n);
    void keepByte(std::string &out, char c) { keepBytes(out, &c, 1); }
    // Parses one value without storing it.
    bool skipValue();
    // One more value may be stored.
    bool roomForValue() const { return keep_ && values_ < limits_.maxValues; }
    int depth_ = 0;
    Limits limits_;
    bool keep_ = true;  // false while a part beyond the limits is parsed
    size_t values_ = 0; // values stored so far
    size_t textBytes_ = 0;
};

// Parses a whole text (its first value; what follows is ignored).
bool parse(const std::string &text, Value &out, const Limits &limits = Limits{});

} // namespace jv
