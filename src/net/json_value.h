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

// Cursor over [begin, end). The bytes are not owned: the caller keeps them
// alive while parsing. Nothing outside the range is ever read, so the range
// need not end in a zero byte. Numbers follow strtod's grammar (a leading
// "+", hexadecimal, "inf", "NaN") in the "C" locale, on every platform.
class Parser {
public:
    Parser(const char *begin, const char *end) : cursor(begin), end(end) {}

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
    int depth_ = 0;
};

// Parses a whole text (its first value; what follows is ignored).
bool parse(const std::string &text, Value &out);

} // namespace jv
