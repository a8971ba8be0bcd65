/*
 * Parses JSON text into a tree of Value nodes and answers typed lookups on that tree. parseValue
 * resets the budgets, then parseInto picks a routine by the first byte, and arrays and objects
 * call back into it for what they contain. The routines share one cursor that only moves forward,
 * and a false from one of them ends the whole parse. Going over a size limit is not an error: the
 * surplus is still checked for syntax but not stored. Nesting beyond kMaxDepth does fail.
 */
#include "net/json_value.h"

#include <algorithm>
#include <cstring>

#include "net/json_number.h"

namespace jv {

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives -1 for anything else, so the result must be tested before it is used as a digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One UTF-16 code unit as UTF-8 into buf; the number of bytes.
size_t encodeUtf8(char *buf, unsigned cp) {
    // For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. Three bytes are enough because
    // four hex digits cannot exceed 0xFFFF.
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// A double truncated toward zero, or 0 when it does not fit in int64.
int64_t truncToInt64(double d) {
    // Casting a double that does not fit is undefined, so the range is tested first. The condition
    // is negated so that NaN, which fails every comparison, also lands here. -2.9 gives -2 and
    // 1e19 gives 0.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return d == -9223372036854775808.0 ? INT64_MIN : 0;
    }
    return static_cast<int64_t>(d);
}

// Counts the nesting of one array or object for as long as it is open.
class DepthGuard {
public:
    // The destructor lowers the count on every way out, including the early failure returns, so
    // the depth stays balanced.
    explicit DepthGuard(int &depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
    bool tooDeep() const { return depth_ > kMaxDepth; }

private:
    int &depth_;
};

} // namespace

// Null for a value that is not an object, so callers can look up members without checking the kind
// first. The pointer refers into `entries` and lives no longer than they do.
const Value *Value::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

// The default stands in for an absent or mistyped member only. A String that is empty is returned
// as "".
std::string Value::getStr(std::string_view key, const std::string &def) const {
    const Value *v = find(key);
    return v && v->kind == Kind::String ? v->text : def;
}

int64_t Value::getInt(std::string_view key) const {
    const Value *v = find(key);
    if (!v || v->kind != Kind::Number) return 0;
    // `integer` is 0 for numbers written with a point or exponent, so those are truncated here:
    // 2.7 gives 2 and 1e3 gives 1000.
    return v->isInt ? v->integer : truncToInt64(v->number);
}

void Parser::keepBytes(std::string &out, const char *bytes, size_t n) {
    if (!keep_ || n == 0) return;
    // Room is the smaller of what this string and the whole parse may still take. The inner min
    // keeps the unsigned subtraction from wrapping. With a string limit of 10, 8 bytes held and
    // plenty left overall, 2 of 5 new bytes are kept. Object keys draw on the same total.
    const size_t room =
        std::min(limits_.maxStringBytes - std::min(limits_.maxStringBytes, out.size()),
                 limits_.maxTextBytes - textBytes_);
    const size_t take = std::min(n, room);
    out.append(bytes, take);
    textBytes_ += take;
}

void Parser::skipWhitespace() {
    while (cursor < end && isJsonSpace(*cursor)) ++cursor;
}

// Reads one value and leaves the cursor just past it, without looking at what follows. The root
// itself counts as the first value.
bool Parser::parseValue(Value &out) {
    out = Value();
    keep_ = true;
    values_ = 1;
    textBytes_ = 0;
    return parseInto(out);
}

bool Parser::skipValue() {
    Value scratch;
    // A skip can run inside another skip, so the earlier state is restored rather than set to
    // true.
    const bool saved = keep_;
    keep_ = false;
    const bool ok = parseInto(scratch);
    keep_ = saved;
    return ok;
}

// Expects a freshly made `out`: "null" sets nothing and "false" sets only the kind, both relying
// on the defaults.
bool Parser::parseInto(Value &out) {
    skipWhitespace();
    if (cursor >= end) return false;
    const size_t left = static_cast<size_t>(end - cursor);
    switch (*cursor) {
    case '"':
        out.kind = Kind::String;
        return parseString(out.text);
    case '{':
        return parseObject(out);
    case '[':
        return parseArray(out);
    case 't':
        if (left < 4 || std::memcmp(cursor, "true", 4) != 0) return false;
        cursor += 4;
        out.kind = Kind::Bool;
        out.boolean = true;
        return true;
    case 'f':
        if (left < 5 || std::memcmp(cursor, "false", 5) != 0) return false;
        cursor += 5;
        out.kind = Kind::Bool;
        return true;
    case 'n':
        if (left < 4 || std::memcmp(cursor, "null", 4) != 0) return false;
        cursor += 4;
        return true;
    default:
        return parseNumber(out);
    }
}

bool Parser::parseNumber(Value &out) {
    double d = 0;
    const size_t used = scanNumber(cursor, end, d);
    if (used == 0) return false;

    out.kind = Kind::Number;
    out.number = d;
    // Decided by the spelling, not the value: 5 is an integer, while 5.0 and 5e0 are not.
    out.isInt = std::memchr(cursor, '.', used) == nullptr &&
                std::memchr(cursor, 'e', used) == nullptr &&
                std::memchr(cursor, 'E', used) == nullptr;
    out.integer = out.isInt ? truncToInt64(d) : 0;
    cursor += used;
    return true;
}

// Appends to `out` without clearing it, and leaves the cursor after the closing quote.
bool Parser::parseString(std::string &out) {
    if (cursor >= end || *cursor != '"') return false;
    ++cursor;
    while (true) {
        // Ordinary bytes, control bytes included, are copied in one run
        // (as much of it as the limits keep).
        const char *run = cursor;
        while (cursor < end && *cursor != '"' && *cursor != '\\') ++cursor;
        keepBytes(out, run, static_cast<size_t>(cursor - run));
        if (cursor >= end) return false;
        if (*cursor++ == '"') return true;

        if (cursor >= end) return false;
        switch (*cursor++) {
        case '"':
            keepByte(out, '"');
            break;
        case '/':
            keepByte(out, '/');
            break;
        case '\\':
            keepByte(out, '\\');
            break;
        case 'b':
            keepByte(out, '\b');
            break;
        case 'f':
            keepByte(out, '\f');
            break;
        case 'n':
            keepByte(out, '\n');
            break;
        case 'r':
            keepByte(out, '\r');
            break;
        case 't':
            keepByte(out, '\t');
            break;
        case 'u': {
            if (end - cursor < 4) return false;
            unsigned unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int h = hexDigit(cursor[k]);
                if (h < 0) return false;
                unit = unit * 16 + static_cast<unsigned>(h);
            }
            cursor += 4;
            // Each escape is encoded on its own; surrogates are not paired.
            char utf8[4];
            // encodeUtf8 fills the buffer while the arguments are evaluated, before keepBytes
            // reads it.
            keepBytes(out, utf8, encodeUtf8(utf8, unit));
            break;
        }
        default:
            return false;
        }
    }
}

bool Parser::parseObject(Value &out) {
    if (cursor >= end || *cursor != '{') return false;
    // Stays alive until the function returns, so it covers all the values nested inside.
    DepthGuard guard(depth_);
    if (guard.tooDeep()) return false;
    ++cursor;
    out.kind = Kind::Object;
    skipWhitespace();
    if (cursor >= end) return false;
    if (*cursor == '}') {
        ++cursor;
        return true;
    }
    std::string key;
    while (true) {
        skipWhitespace();
        // Also reached after a comma, so a trailing comma as in {"a":1,} fails here.
        if (cursor >= end || *cursor != '"') return false;
        key.clear();
        if (!parseString(key)) return false;
        skipWhitespace();
        if (cursor >= end || *cursor != ':') return false;
        ++cursor;
        // The last of duplicate keys wins. A new key beyond the limits is
        // parsed with its value and dropped.
        auto it = keep_ ? out.entries.find(key) : out.entries.end();
        // While skipping, keepBytes leaves `key` empty, so there is no name to look up and the
        // search is bypassed.
        if (it != out.entries.end()) {
            // The earlier value is wiped so that nothing of it mixes with the new one. Its slot is
            // already counted in `values_`.
            it->second = Value();
            if (!parseInto(it->second)) return false;
        } else if (roomForValue() && out.entries.size() < limits_.maxMembers) {
            ++values_;
            it = out.entries.emplace(key, Value()).first;
            if (!parseInto(it->second)) return false;
        } else if (!skipValue()) {
            return false;
        }
        skipWhitespace();
        if (cursor >= end) return false;
        const char c = *cursor++;
        if (c == '}') return true;
        if (c != ',') return false;
    }
}

bool Parser::parseArray(Value &out) {
    DepthGuard guard(depth_);
    if (guard.tooDeep()) return false;
    // Steps over the '[' without testing it, because parseInto has already seen it.
    ++cursor;
    out.kind = Kind::Array;
    skipWhitespace();
    if (cursor >= end) return false;
    if (*cursor == ']') {
        ++cursor;
        return true;
    }
    while (true) {
        // Counts dropped elements too. With room for 3, an array of 5 ends with length 5 and 3
        // elements, which is how the snapshot reader notices a cut.
        ++out.length;
        if (roomForValue() && out.elements.size() < limits_.maxElements) {
            ++values_;
            out.elements.emplace_back();
            if (!parseInto(out.elements.back())) return false;
        } else if (!skipValue()) {
            return false;
        }
        skipWhitespace();
        if (cursor >= end) return false;
        const char c = *cursor++;
        if (c == ']') return true;
        if (c != ',') return false;
    }
}

// After a failure `out` may hold a partly built tree, so it is usable only when this returns true.
bool parse(const std::string &text, Value &out, const Limits &limits) {
    Parser parser(text.data(), text.data() + text.size(), limits);
    return parser.parseValue(out);
}

} // namespace jv
