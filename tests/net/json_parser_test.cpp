#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "net/json_value.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using jv::Kind;
using jv::Value;

namespace {

// Parses `text` from an exactly sized heap copy (no terminating zero), so the
// address sanitizer reports any read behind the last byte.
struct ExactParse {
    bool ok = false;
    Value value;
    size_t consumed = 0;
    bool cursorInRange = false;
};

ExactParse parseExact(const std::string &text) {
    ExactParse r;
    std::unique_ptr<char[]> copy(new char[text.size() ? text.size() : 1]);
    std::copy(text.begin(), text.end(), copy.get());
    jv::Parser parser(copy.get(), copy.get() + text.size());
    r.ok = parser.parseValue(r.value);
    r.cursorInRange = parser.cursor >= copy.get() && parser.cursor <= copy.get() + text.size();
    r.consumed = static_cast<size_t>(parser.cursor - copy.get());
    return r;
}

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(JsonTestSuite, EveryFileParsesSafelyAndAcceptedOnesParse) {
    const fs::path dir = testfiles::vectorPath("jsontestsuite/test_parsing");
    ASSERT_TRUE(fs::is_directory(dir)) << "test data folder missing: " << dir.string();
    int yes = 0, yesObjects = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::string text;
        ASSERT_TRUE(testfiles::readFile(entry.path().string(), text));
        const ExactParse r = parseExact(text);
        SCOPED_TRACE(name);
        EXPECT_TRUE(r.cursorInRange);
        if (name.rfind("y_", 0) == 0) {
            ++yes;
            EXPECT_TRUE(r.ok);
            if (r.ok && r.value.kind == Kind::Object) ++yesObjects;
        }
    }
    EXPECT_GT(yes, 0);
    EXPECT_GT(yesObjects, 0);
}

TEST(JsonTestSuite, DeepNestingFilesStopAtTheLimit) {
    const fs::path dir = testfiles::vectorPath("jsontestsuite/test_parsing");
    for (const char *name :
         {"n_structure_100000_opening_arrays.json", "i_structure_500_nested_arrays.json",
          "n_structure_open_array_object.json"}) {
        SCOPED_TRACE(name);
        std::string text;
        ASSERT_TRUE(testfiles::readFile((dir / name).string(), text));
        ASSERT_FALSE(text.empty());
        const ExactParse r = parseExact(text);
        EXPECT_FALSE(r.ok);
        // Refused where the limit is crossed, not at the end of the input.
        EXPECT_LT(r.consumed, 4u * jv::kMaxDepth);
        EXPECT_LT(r.consumed, text.size() / 2);
    }
}

TEST(JsonParser, NestingLimit) {
    EXPECT_TRUE(parseExact(nested(jv::kMaxDepth)).ok);
    EXPECT_FALSE(parseExact(nested(jv::kMaxDepth + 1)).ok);
    // Objects count toward the same limit as arrays.
    std::string mixed;
    for (int k = 0; k < jv::kMaxDepth; ++k) mixed += k % 2 ? "[" : "{\"a\":";
    mixed += "1";
    for (int k = jv::kMaxDepth - 1; k >= 0; --k) mixed += k % 2 ? "]" : "}";
    EXPECT_TRUE(parseExact(mixed).ok);
    EXPECT_FALSE(parseExact("[" + mixed + "]").ok);
    // Siblings do not add up: depth is released when a container closes.
    std::string wide = "[";
    for (int k = 0; k < 3 * jv::kMaxDepth; ++k) wide += (k ? "," : "") + nested(3);
    wide += "]";
    EXPECT_TRUE(parseExact(wide).ok);
}

TEST(JsonParser, AcceptsAndRefuses) {
    struct Case {
        const char *text;
        bool ok;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{ \"a\" : 1 , \"b\" : [ 1 , 2 ] } ", true},
        {"{\"a\":1,}", false}, // comma before the closing brace
        {"[1,2,]", false},     // comma before the closing bracket
        {"[1 2]", false},
        {"{\"a\" 1}", false}, // missing colon
        {"{a:1}", false},     // unquoted key
        {"{\"a\":1", false},  // end of input inside the object
        {"[", false},
        {"", false},
        {"   ", false},
        {"{\"a\":1} trailing text", true}, // text after the value is not examined
        {"[1,2,3]", true},                 // a top-level array is a value
        {"true", true},
        {"tru", false},
        {"false", true},
        {"fals", false},
        {"null", true},
        {"nul", false},
        {"nan", false}, // "n" must begin "null"
        {"NaN", true},  // strtod's NaN
        {"-inf", true},
        {"Infinity", true},
        {"+1", true},
        {"0x1A", true},
        {"-", false},
        {".", false},
        {"\x0b"
         "5",
         true},                   // strtod skips vertical tab before a number
        {"[\x0b]", false},        // vertical tab where a value must start: not a number
        {"{\x0b\"a\":1}", false}, // and not whitespace where a key is expected
        {"\"abc", false},
        {"\"\\x\"", false}, // unknown escape
        {"\"\\u12\"", false},
        {"\"\\u12G4\"", false},
        {"\"\\u", false},
        {"\"a\tb\"", true}, // raw control bytes pass
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ExactParse r = parseExact(c.text);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_TRUE(r.cursorInRange);
    }
}

TEST(JsonParser, StringEscapes) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {R"("\" \/ \\ \b \f \n \r \t")", std::string("\" / \\ \b \f \n \r \t")},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\u0000x")", std::string("\0x", 2)},
        // Surrogates are encoded one escape at a time, not paired.
        {R"("\uD83D\uDE00")", "\xED\xA0\xBD\xED\xB8\x80"},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ExactParse r = parseExact(c.text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value.kind, Kind::String);
        EXPECT_EQ(r.value.text, c.want);
        EXPECT_EQ(r.consumed, c.text.size());
    }
}

TEST(JsonParser, Numbers) {
    struct Case {
        const char *text;
        double number;
        bool isInt;
        int64_t integer;
    };
    const Case cases[] = {
        {"0", 0, true, 0},
        {"-17", -17, true, -17},
        {"1.5", 1.5, false, 0},
        {"2e3", 2000, false, 0},
        {"2E3", 2000, false, 0},
        {"9007199254740993", 9007199254740992.0, true, 9007199254740992}, // through f64
        {"1e400", HUGE_VAL, false, 0},
        {"99999999999999999999", 1e20, true, 0}, // outside int64: integer 0
        {"0x1A", 26, true, 26},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ExactParse r = parseExact(c.text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value.kind, Kind::Number);
        EXPECT_EQ(r.value.number, c.number);
        EXPECT_EQ(r.value.isInt, c.isInt);
        EXPECT_EQ(r.value.integer, c.integer);
    }
    const ExactParse nan = parseExact("NaN");
    ASSERT_TRUE(nan.ok);
    EXPECT_TRUE(std::isnan(nan.value.number));
    EXPECT_EQ(nan.value.integer, 0);
}

#ifndef _WIN32
// Compared with glibc's strtod; msvcrt's reads a narrower grammar.
TEST(JsonParser, NumbersReadAsStrtodReadsThem) {
    // Every number text, plain or odd, must give strtod's value and length.
    const char *texts[] = {"0",
                           "-0",
                           "12",
                           "-12.5e3",
                           "1.",
                           "1e",
                           "1e+",
                           "1e-2",
                           "1E+2",
                           "00012",
                           "-",
                           "1-2",
                           "1.2.3",
                           "5e-324",
                           "1e-400",
                           "-1e400",
                           "2.5e+2x",
                           "0.1",
                           "1e0001",
                           "+7",
                           "0x10p1",
                           "  9",
                           "inf",
                           "-Infinity",
                           "NAN",
                           "-nan(1)",
                           "123456789012345678901234567890",
                           "0.30000000000000004441",
                           "1.7976931348623157e308",
                           "-.5",
                           "-.",
                           "1.e5",
                           "-e5",
                           "1ee5",
                           "1e5.5",
                           "0--1"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        char *stop = nullptr;
        const double want = std::strtod(t, &stop);
        const size_t wantLen = static_cast<size_t>(stop - t);
        const ExactParse r = parseExact(t);
        ASSERT_EQ(r.ok, wantLen > 0);
        if (!r.ok) continue;
        EXPECT_EQ(r.consumed, wantLen);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(r.value.number));
        } else {
            EXPECT_EQ(r.value.number, want);
            EXPECT_EQ(std::signbit(r.value.number), std::signbit(want));
        }
    }
}
#endif

TEST(JsonParser, CursorStopsBehindTheValue) {
    const std::string text = "{\"a\":[1,2]}  {\"b\":2}";
    jv::Parser parser(text.data(), text.data() + text.size());
    Value v;
    ASSERT_TRUE(parser.parseValue(v));
    EXPECT_EQ(parser.cursor - text.data(), 11);
    ASSERT_TRUE(parser.parseValue(v));
    EXPECT_EQ(v.getInt("b"), 2);
    EXPECT_EQ(parser.cursor, parser.end);

    // A number at the very end of a range that is a prefix of a longer text
    // stops at the range's end.
    const std::string digits = "12345";
    jv::Parser prefix(digits.data(), digits.data() + 3);
    ASSERT_TRUE(prefix.parseValue(v));
    EXPECT_EQ(v.integer, 123);
}

TEST(JsonParser, ObjectsAndArrays) {
    const ExactParse r = parseExact(R"({"b":[1,"x",null,true],"a":{},"a":{"z":false}})");
    ASSERT_TRUE(r.ok);
    const Value &v = r.value;
    ASSERT_EQ(v.kind, Kind::Object);
    ASSERT_EQ(v.entries.size(), 2u);
    // Entries are ordered by key; the last of duplicate keys wins.
    EXPECT_EQ(v.entries.begin()->first, "a");
    const Value *a = v.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->entries.size(), 1u);
    EXPECT_EQ(a->find("z")->kind, Kind::Bool);
    const Value *b = v.find("b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->elements.size(), 4u);
    EXPECT_EQ(b->elements[0].kind, Kind::Number);
    EXPECT_EQ(b->elements[1].text, "x");
    EXPECT_EQ(b->elements[2].kind, Kind::Null);
    EXPECT_TRUE(b->elements[3].boolean);
    // Fields of other kinds keep their defaults.
    EXPECT_EQ(b->elements[1].number, 0.0);
    EXPECT_EQ(b->elements[0].text, "");
    EXPECT_TRUE(a->elements.empty());
}

TEST(JsonValue, Lookups) {
    const ExactParse r =
        parseExact(R"({"s":"text","n":7,"r":-2.9,"big":1e30,"b":true,"arr":[1],"nil":null})");
    ASSERT_TRUE(r.ok);
    const Value &v = r.value;
    struct IntCase {
        const char *key;
        int64_t want;
    };
    for (const IntCase &c : {IntCase{"n", 7},
                             {"r", -2},
                             {"big", 0},
                             {"s", 0},
                             {"b", 0},
                             {"arr", 0},
                             {"nil", 0},
                             {"absent", 0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(v.getInt(c.key), c.want);
    }
    EXPECT_EQ(v.getStr("s", "d"), "text");
    EXPECT_EQ(v.getStr("n", "d"), "d");
    EXPECT_EQ(v.getStr("absent", "d"), "d");
    // Lookups on something that is not an object miss.
    EXPECT_EQ(v.find("arr")->getInt("x"), 0);
    EXPECT_EQ(v.find("s")->getStr("x", "d"), "d");
}
