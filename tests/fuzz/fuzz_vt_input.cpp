// Fuzz target for the terminal input decoder: the input is what a terminal
// (or anything writing to it) might send. The first byte picks some added
// key sequences, the second how the rest is cut into reads, the third where
// the Escape delay passes once in the middle. Checks that the keys do not
// depend on the cuts (whole, cut, one byte at a time), that
// every code is a byte or one of the key codes, that no more keys come out
// than bytes went in, that mouse events stay on a sane screen, and that
// nothing is held back once the Escape delay has passed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ui/terminal.h"
#include "ui/vt_input.h"

namespace {

struct Out {
    int code;
    ui::MouseEvent ev;
    bool operator==(const Out &o) const {
        return code == o.code && ev.row == o.ev.row && ev.col == o.ev.col &&
               ev.pressed == o.ev.pressed && ev.released == o.ev.released && ev.wheel == o.ev.wheel;
    }
};

bool knownCode(int c) {
    if (c >= 0 && c <= 255) return true;
    switch (c) {
    case ui::kKeyDown:
    case ui::kKeyUp:
    case ui::kKeyLeft:
    case ui::kKeyRight:
    case ui::kKeyBackspace:
    case ui::kKeyF1:
    case ui::kKeyF10:
    case ui::kKeyDelete:
    case ui::kKeyPageDown:
    case ui::kKeyPageUp:
    case ui::kKeyEnter:
    case ui::kKeyBackTab:
    case ui::kKeyMouse:
        return true;
    default:
        return false;
    }
}

void setUp(ui::VtInput &in, uint8_t which) {
    // Sequences such as terminfo hands over, some overlapping the grammar
    // or each other.
    if (which & 1) in.addSequence("\b", ui::kKeyBackspace);
    if (which & 2) in.addSequence("\x1b", ui::kKeyF10);
    if (which & 4) in.addSequence("\x1bX", ui::kKeyPageUp);
    if (which & 8) in.addSequence("\x1bXY", ui::kKeyPageDown);
    if (which & 16) in.addSequence("\x1b[A", ui::kKeyDown);
    if (which & 32) in.addSequence("\x1b[Aj", ui::kKeyF1);
    if (which & 64) in.addSequence("\x1b[[", ui::kKeyNone);
    if (which & 128) in.addSequence("\x1b[M", ui::kKeyMouse);
}

void drain(ui::VtInput &in, std::vector<Out> &out) {
    for (int c = in.next(); c != ui::kKeyNone; c = in.next()) {
        check(knownCode(c));
        Out o{c, {}};
        if (c == ui::kKeyMouse) {
            o.ev = in.mouse();
            check(o.ev.row >= 0 && o.ev.row < 9999 && o.ev.col >= 0 && o.ev.col < 9999);
            check(!(o.ev.pressed && o.ev.released));
            check(o.ev.wheel >= -1 && o.ev.wheel <= 1);
            check(o.ev.wheel == 0 || (!o.ev.pressed && !o.ev.released));
        }
        out.push_back(o);
    }
}

// Feeds [from, to) in reads of varying length (stride 0: one read), then
// lets the Escape delay pass.
void feedPart(ui::VtInput &in, const uint8_t *data, size_t from, size_t to, size_t stride,
              uint8_t seed, std::vector<Out> &out) {
    size_t at = from;
    while (at < to) {
        size_t len = stride == 0 ? to - at : 1 + (seed + at) % stride;
        if (len > to - at) len = to - at;
        in.feed(reinterpret_cast<const char *>(data + at), len);
        at += len;
        drain(in, out);
    }
    in.flushHeld();
    drain(in, out);
    check(!in.holdsPrefix());
    check(in.next() == ui::kKeyNone);
}

std::vector<Out> decode(uint8_t which, const uint8_t *data, size_t size, size_t pause,
                        size_t stride, uint8_t seed) {
    ui::VtInput in;
    setUp(in, which);
    std::vector<Out> out;
    feedPart(in, data, 0, pause, stride, seed, out);
    feedPart(in, data, pause, size, stride, seed, out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint8_t which = data[0], seed = data[1];
    const size_t pause = (size - 3) * data[2] / 255;
    data += 3;
    size -= 3;
    const std::vector<Out> whole = decode(which, data, size, pause, 0, seed);
    check(whole.size() <= size);
    check(decode(which, data, size, pause, 1, seed) == whole);
    check(decode(which, data, size, pause, 1 + seed % 13, seed) == whole);
    return 0;
}
