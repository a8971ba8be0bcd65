// Fuzz target for the JSON parser and the snapshot reader. Checks that the
// parser stays inside its input (the copy has no terminating zero, so the
// sanitizer sees any read behind it) and that whatever the reader accepts is
// written as a document that reads back to the same document.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "metrics/model.h"
#include "net/json_document.h"
#include "net/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    jv::Parser parser(exact.get(), exact.get() + size);
    jv::Value value;
    parser.parseValue(value);
    check(parser.cursor >= exact.get() && parser.cursor <= exact.get() + size);

    const std::string text(reinterpret_cast<const char *>(data), size);
    MetricsSnapshot snap;
    if (!snapshotFromJson(text, snap)) return 0;
    // The first rewrite may still change the text (a non-finite real becomes
    // null, which reads as 0); from then on reading and writing is stable.
    snap.time = 0;
    MetricsSnapshot once;
    check(snapshotFromJson(snapshotToJson(snap), once));
    once.time = 0;
    const std::string doc = snapshotToJson(once);
    MetricsSnapshot twice;
    check(snapshotFromJson(doc, twice));
    twice.time = 0;
    check(snapshotToJson(twice) == doc);
    return 0;
}
