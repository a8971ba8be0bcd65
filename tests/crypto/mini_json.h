// A small strict JSON reader for the reference vector files of these tests
// (kept apart from the program's own parser so the two do not share faults).
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testjson {

// Turns JSON text into a tree of Value nodes by recursive descent. Reader keeps one position in
// the text, and its parsing functions move that position forward past what they accept; value()
// calls itself for array items and object members and writes straight into the node it is given. A
// false from an inner call is passed up at once, so after a failed parse the output may be partly
// filled and should not be used. Tests then walk the tree by key and by index.
struct Value {
    // Tells which of the fields below holds the data; the others keep their defaults.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    // A missing key, or a node that is not an object, gives a shared Null value instead of an
    // error, so lookups can be chained: in {"a":1}, v["b"]["c"] is Null. The lookup adds no entry.
    const Value &operator[](const std::string &key) const {
        static const Value kNull;
        auto it = members.find(key);
        return it == members.end() ? kNull : it->second;
    }
};

// Holds only a view, so the text must outlive the reader. The position is not rewound, so each
// reader serves one parse.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // Parses the whole text; false on any syntax error.
    bool parse(Value &out) {
        if (!value(out)) return false;
        ws();
        // Only whitespace may follow the value: "1 " is accepted, "1 x" is not.
        return pos_ == s_.size();
    }

private:
    void ws() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Moves on only after a full match, so value() can try one word after another from the same
    // place.
    bool lit(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    // Expects the opening quote at the current position and ends just past the closing one.
    // Decoded text is appended to out, so callers pass an empty string.
    bool string(std::string &out) {
        if (pos_ >= s_.size() || s_[pos_] != '"') return false;
        ++pos_;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            char e = s_[pos_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (pos_ + 4 > s_.size()) return false;
                // strtoul needs a terminated string, which a view does not provide, hence the copy
                // of the four digits.
                unsigned cp = std::strtoul(std::string(s_.substr(pos_, 4)).c_str(), nullptr, 16);
                pos_ += 4;
                if (cp < 0x80) {
                    out += char(cp);
                } else if (cp < 0x800) {
                    out += char(0xc0 | (cp >> 6));
                    out += char(0x80 | (cp & 63));
                } else {
                    out += char(0xe0 | (cp >> 12));
                    out += char(0x80 | ((cp >> 6) & 63));
                    out += char(0x80 | (cp & 63));
                }
                break;
            }
            default:
                out += e;
            }
        }
        // The loop also stops at the end of the text; only a closing quote makes the string
        // complete.
        if (pos_ >= s_.size()) return false;
        ++pos_;
        return true;
    }
    bool value(Value &v) {
        ws();
        if (pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '{') {
            v.kind = Value::Object;
            ++pos_;
            ws();
            // The empty object is handled before the loop, because the loop demands a key each
            // time round. For the same reason a comma right before the closing brace is refused.
            if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
            for (;;) {
                ws();
                std::string key;
                if (!string(key)) return false;
                ws();
                if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
                // Indexing creates the member, and the nested call fills it in place.
                if (!value(v.members[key])) return false;
                ws();
                if (pos_ >= s_.size()) return false;
                if (s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (s_[pos_] == '}') return ++pos_, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = Value::Array;
            ++pos_;
            ws();
            if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
            for (;;) {
                // The item is added first and parsed in place. The reference stays valid during
                // the call, since nested values grow only their own vectors.
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
                ws();
                if (pos_ >= s_.size()) return false;
                if (s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (s_[pos_] == ']') return ++pos_, true;
                return false;
            }
        }
        if (c == '"') {
            v.kind = Value::String;
            return string(v.str);
        }
        if (lit("true")) return v.kind = Value::Bool, v.b = true, true;
        // b is already false by default, so only the kind is set.
        if (lit("false")) return v.kind = Value::Bool, true;
        if (lit("null")) return true;
        const char *start = s_.data() + pos_;
        char *end = nullptr;
        // strtod needs a terminated string too; the limit of 64 characters keeps it from copying
        // the rest of a large file for each number.
        std::string tail(start, std::min<size_t>(s_.size() - pos_, 64));
        v.num = std::strtod(tail.c_str(), &end);
        // Nothing was converted, so the text here starts no known kind of value.
        if (end == tail.c_str()) return false;
        v.kind = Value::Number;
        // Advances by what strtod used: for "12.5," that is 4, which leaves the comma to the
        // caller.
        pos_ += size_t(end - tail.c_str());
        return true;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

} // namespace testjson
