/*
 * Checks the decoder that turns the bytes of a terminal into key codes and mouse events, largely
 * through tables of byte strings and the keys they must give. expectDecodes runs a row through new
 * decoders, one for each way of cutting the bytes into reads, and decodeParts does a single run:
 * feed a part, take keys until kKeyNone, and at the end flush what is still held, as if the Escape
 * delay had passed. A mouse event has to be read right after its key, because the decoder keeps
 * just the last one. Tests about the delay or the limit on held bytes call feed, next and
 * flushHeld themselves.
 */
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ui/terminal.h"
#include "ui/vt_input.h"

namespace {

using ui::VtInput;

// One decoded key, with its event when it is the mouse key.
struct Key {
    int code = ui::kKeyNone;
    // Has a meaning only when the code is kKeyMouse; comparing and printing leave it out for other
    // keys.
    ui::MouseEvent ev;
};

// Two keys with the same code are equal whatever their events hold, unless it is the mouse key;
// then all five fields must agree.
bool operator==(const Key &a, const Key &b) {
    if (a.code != b.code) return false;
    if (a.code != ui::kKeyMouse) return true;
    return a.ev.row == b.ev.row && a.ev.col == b.ev.col && a.ev.pressed == b.ev.pressed &&
           a.ev.released == b.ev.released && a.ev.wheel == b.ev.wheel;
}

// GoogleTest finds this operator when it prints a failed comparison, so a list of keys shows as
// codes and events instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Key &k) {
    os << k.code;
    if (k.code == ui::kKeyMouse)
        os << "{row " << k.ev.row << " col " << k.ev.col << (k.ev.pressed ? " pressed" : "")
           << (k.ev.released ? " released" : "") << " wheel " << k.ev.wheel << "}";
    return os;
}

Key key(int code) {
    return {code, {}};
}
// Row and column count from 0, as the decoder gives them, while the reports in the tables count
// from 1.
Key mouse(int row, int col, bool pressed, bool released, int wheel = 0) {
    Key k{ui::kKeyMouse, {}};
    k.ev.row = row;
    k.ev.col = col;
    k.ev.pressed = pressed;
    k.ev.released = released;
    k.ev.wheel = wheel;
    return k;
}
Key press(int row, int col) {
    return mouse(row, col, true, false);
}
Key release(int row, int col) {
    return mouse(row, col, false, true);
}
// A movement is an event with no press, no release and no wheel step, whether or not a button is
// held.
Key motion(int row, int col) {
    return mouse(row, col, false, false);
}
// The notch is -1 for up and 1 for down; a wheel step is neither a press nor a release.
Key wheel(int row, int col, int notch) {
    return mouse(row, col, false, false, notch);
}

std::vector<Key> keys(std::initializer_list<int> codes) {
    std::vector<Key> out;
    for (int c : codes) out.push_back(key(c));
    return out;
}

// Stops at kKeyNone, which means either that the bytes are used up or that the rest may be the
// start of a longer sequence; holdsPrefix tells the two apart.
void drain(VtInput &in, std::vector<Key> &out) {
    for (int c = in.next(); c != ui::kKeyNone; c = in.next()) {
        Key k{c, {}};
        // Copied before the next call of next(), since a later mouse report in the same read
        // replaces the event.
        if (c == ui::kKeyMouse) k.ev = in.mouse();
        out.push_back(k);
    }
}

// Feeds the parts one after the other (each drained, as the back end
// does after every read), then lets the Escape delay pass.
std::vector<Key> decodeParts(VtInput &in, const std::vector<std::string> &parts) {
    // The decoder belongs to the caller, so what it already holds or is dropping carries over: the
    // overlong tests feed thousands of bytes first and pass only the tail here.
    std::vector<Key> out;
    for (const std::string &p : parts) {
        in.feed(p.data(), p.size());
        drain(in, out);
    }
    // Between parts there is no flush, so a sequence cut by a read can still be completed; only
    // the end of the last part counts as the delay running out.
    if (in.holdsPrefix()) {
        in.flushHeld();
        drain(in, out);
    }
    // Once flushed, nothing may be left waiting, or the caller would go on timing a delay for no
    // bytes.
    EXPECT_FALSE(in.holdsPrefix());
    return out;
}

using Adds = std::vector<std::pair<std::string, int>>;

VtInput decoder(const Adds &adds) {
    VtInput in;
    // The order of the list is kept because it matters: of two additions for the same bytes, the
    // later one wins.
    for (const auto &[bytes, code] : adds) in.addSequence(bytes, code);
    return in;
}

// The keys do not depend on how the bytes were cut into reads: whole, split
// at every position, and one byte at a time give the same.
void expectDecodes(const Adds &adds, const std::string &bytes, const std::vector<Key> &want) {
    {
        // Each run gets its own decoder, so bytes held or dropped in one way of cutting cannot
        // change the next.
        VtInput in = decoder(adds);
        EXPECT_EQ(decodeParts(in, {bytes}), want) << "whole";
    }
    // Both parts have at least one byte: the three bytes of an arrow key are split at 1 and at 2,
    // and a single byte is not split at all.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        VtInput in = decoder(adds);
        EXPECT_EQ(decodeParts(in, {bytes.substr(0, cut), bytes.substr(cut)}), want)
            << "split at " << cut;
    }
    // This is the hardest cut: after each byte of a sequence the decoder must answer kKeyNone and
    // keep waiting, not give the bytes out as keys.
    std::vector<std::string> single;
    for (char c : bytes) single.emplace_back(1, c);
    VtInput in = decoder(adds);
    EXPECT_EQ(decodeParts(in, single), want) << "byte by byte";
}

// An empty want means that the bytes must be taken without giving a key, not that the result is
// left unchecked.
struct Case {
    const char *name;
    std::string bytes;
    std::vector<Key> want;
};

// A separate string lets the tables join it with + and keeps the next character out of the hex
// escape: "\x1b1" would be read as one number, not as Escape and '1'.
const std::string kEsc = "\x1b";

TEST(VtInput, KeysGiveTheCodesTheHandlersKnow) {
    using namespace ui;
    // The explicit length keeps the NUL in the control-C row, which would otherwise end the
    // string. Bytes above 0x7f must come out as positive codes, 0xc3 and not a negative char. The
    // console's F1 has a second '[' where other sequences could already end; stopping there would
    // leave its 'A' as a key.
    const Case cases[] = {
        {"letters and space", "jk q", keys({'j', 'k', ' ', 'q'})},
        {"UTF-8 byte by byte", "\xc3\xa9", keys({0xc3, 0xa9})},
        {"tab", "\t", keys({9})},
        {"return as line feed", "\r", keys({10})},
        {"line feed", "\n", keys({10})},
        {"control-H stays 8", "\b", keys({8})},
        {"control-C and NUL", std::string("\x03\0", 2), keys({3, 0})},
        {"DEL is backspace", "\x7f", keys({kKeyBackspace})},
        {"up, down", kEsc + "[A" + kEsc + "[B", keys({kKeyUp, kKeyDown})},
        {"application up, down", kEsc + "OA" + kEsc + "OB", keys({kKeyUp, kKeyDown})},
        {"left, right", kEsc + "[D" + kEsc + "[C", keys({kKeyLeft, kKeyRight})},
        {"application left, right", kEsc + "OD" + kEsc + "OC", keys({kKeyLeft, kKeyRight})},
        {"page up, page down", kEsc + "[5~" + kEsc + "[6~", keys({kKeyPageUp, kKeyPageDown})},
        {"delete", kEsc + "[3~", keys({kKeyDelete})},
        {"back-tab", kEsc + "[Z", keys({kKeyBackTab})},
        {"F1 xterm", kEsc + "OP", keys({kKeyF1})},
        {"F1 rxvt", kEsc + "[11~", keys({kKeyF1})},
        {"F1 Linux console", kEsc + "[[A", keys({kKeyF1})},
        {"F10", kEsc + "[21~", keys({kKeyF10})},
        {"keypad enter", kEsc + "OM", keys({kKeyEnter})},
        {"keypad characters", kEsc + "Ok" + kEsc + "Om" + kEsc + "Op" + kEsc + "Oy" + kEsc + "OX",
         keys({'+', '-', '0', '9', '='})},
        {"a key then keys", kEsc + "[Aj" + kEsc + "[B", keys({kKeyUp, 'j', kKeyDown})},
        {"keys then a key", "q" + kEsc + "[6~", keys({'q', kKeyPageDown})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes({}, c.bytes, c.want);
    }
}

// Keys sent with shift, control or alt give the plain key: the handlers
// have no use for the modifier, and the user still gets the key.
TEST(VtInput, ModifiedKeysGiveThePlainKey) {
    using namespace ui;
    // In the rxvt form ESC [ 6 $ the '$' ends the key, though elsewhere it is an intermediate byte
    // with a final byte still to come. The row with 'j' after it checks this: a decoder waiting
    // for a final byte would swallow the 'j'. The huge parameter does not fit in 64 bits and must
    // still give the plain arrow key.
    const Case cases[] = {
        {"control up", kEsc + "[1;5A", keys({kKeyUp})},
        {"shift down", kEsc + "[1;2B", keys({kKeyDown})},
        {"old xterm modified up", kEsc + "O5A", keys({kKeyUp})},
        {"control page up", kEsc + "[5;5~", keys({kKeyPageUp})},
        {"alt delete", kEsc + "[3;3~", keys({kKeyDelete})},
        {"shift F1", kEsc + "[1;2P", keys({kKeyF1})},
        {"control F10", kEsc + "[21;5~", keys({kKeyF10})},
        {"rxvt shift up, down", kEsc + "[a" + kEsc + "[b", keys({kKeyUp, kKeyDown})},
        {"rxvt control up, down", kEsc + "Oa" + kEsc + "Ob", keys({kKeyUp, kKeyDown})},
        {"control left, shift right", kEsc + "[1;5D" + kEsc + "[1;2C", keys({kKeyLeft, kKeyRight})},
        {"rxvt shift and control left, right",
         kEsc + "[d" + kEsc + "[c" + kEsc + "Od" + kEsc + "Oc",
         keys({kKeyLeft, kKeyRight, kKeyLeft, kKeyRight})},
        {"rxvt control page up", kEsc + "[5^", keys({kKeyPageUp})},
        {"rxvt shift page down", kEsc + "[6$", keys({kKeyPageDown})},
        {"rxvt control shift delete", kEsc + "[3@", keys({kKeyDelete})},
        {"rxvt shift page down then j", kEsc + "[6$j", keys({kKeyPageDown, 'j'})},
        {"kitty-style sub-parameters", kEsc + "[1;5:1A", keys({kKeyUp})},
        {"many parameters", kEsc + "[1;2;3;4;5;6;7;8B", keys({kKeyDown})},
        {"huge parameter", kEsc + "[99999999999999999999999A", keys({kKeyUp})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes({}, c.bytes, c.want);
    }
}

// Sequences without a code, and whatever the terminal itself reports, are
// taken whole and give nothing: none of their bytes turns into a key.
TEST(VtInput, SequencesWithoutCodeAreDroppedWhole) {
    // Malformed sequences, such as a digit after an intermediate byte, are also taken up to their
    // final byte, so no tail like "1A" turns into keys. Of a paste only the markers go; the text
    // between them arrives as keys. In the mode reports '$' is followed by a 'y' that must be
    // dropped with it, unlike the '$' that ends an rxvt key.
    const Case cases[] = {
        {"home, end", kEsc + "[H" + kEsc + "[F" + kEsc + "OH" + kEsc + "OF", {}},
        {"tilde home, insert, end", kEsc + "[1~" + kEsc + "[2~" + kEsc + "[4~", {}},
        {"rxvt home, end", kEsc + "[7~" + kEsc + "[8~", {}},
        {"other function keys", kEsc + "OQ" + kEsc + "[12~" + kEsc + "[24~" + kEsc + "[[B", {}},
        {"tilde without number", kEsc + "[~", {}},
        {"paste markers", kEsc + "[200~hi" + kEsc + "[201~", keys({'h', 'i'})},
        {"device attributes reply", kEsc + "[?1;2c", {}},
        {"secondary attributes reply", kEsc + "[>0;136;0c", {}},
        {"cursor position report", kEsc + "[12;40R", {}},
        {"focus in, out", kEsc + "[I" + kEsc + "[O", {}},
        {"intermediate byte", kEsc + "[1 q", {}},
        {"marker in the middle", kEsc + "[1?A", {}},
        {"digit after intermediate", kEsc + "[ 1A", {}},
        {"modifyOtherKeys", kEsc + "[27;5;106~", {}},
        {"mode report", kEsc + "[1;2$y" + kEsc + "[?2026;2$y", {}},
        {"unknown SS3", kEsc + "Oz", {}},
        {"dropped then keys", kEsc + "[H" + "jk", keys({'j', 'k'})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes({}, c.bytes, c.want);
    }
}

// What the terminal answers to queries comes as strings; none of their
// bytes is a key.
TEST(VtInput, TerminalStringsAreDroppedWhole) {
    // CAN and SUB end a string and are used up with it, while an Escape that is not followed by a
    // backslash ends it and starts the next key. In the last row the first Escape is followed by
    // another, so the string is over: both come out as 27, and the backslash after them is a plain
    // key.
    const Case cases[] = {
        {"colour reply ended by BEL", kEsc + "]11;rgb:0000/0000/0000\x07", {}},
        {"colour reply ended by ESC \\", kEsc + "]10;rgb:ffff/ffff/ffff" + kEsc + "\\", {}},
        {"capability reply", kEsc + "P1+r544e=787465726d" + kEsc + "\\", {}},
        {"application string", kEsc + "_Gi=1;OK" + kEsc + "\\", {}},
        {"privacy message", kEsc + "^note\x07", {}},
        {"keys after it", kEsc + "]0;title\x07jk", keys({'j', 'k'})},
        {"cancelled by CAN", kEsc + "]1;cd\x18j", keys({'j'})},
        {"cancelled by SUB", kEsc + "P1$r\x1aj", keys({'j'})},
        {"another escape ends it", kEsc + "]1;cd" + kEsc + "[A", keys({ui::kKeyUp})},
        {"escape escape ends it", kEsc + "]1;cd" + kEsc + kEsc + "\\", keys({27, 27, '\\'})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes({}, c.bytes, c.want);
    }
}

// Escape, and the starts of sequences, wait for the delay and then come
// out as the keys they are; a byte that cannot continue a sequence ends it.
TEST(VtInput, EscapeAndBrokenSequences) {
    using namespace ui;
    // Two ways of breaking off give different results. When the delay passes, the held bytes come
    // out as keys, so ESC [ 1 ; 5 gives five of them; when a control byte or DEL cuts in, the
    // begun sequence is discarded and only that byte gives a key. Alt with ']' or 'P' looks like
    // the start of a terminal string, so the keys typed after it are held too and must all come
    // back.
    const Case cases[] = {
        {"lone escape", kEsc, keys({27})},
        {"alt-x is escape then x", kEsc + "x", keys({27, 'x'})},
        {"two escapes", kEsc + kEsc, keys({27, 27})},
        {"escape then a key", kEsc + kEsc + "[A", keys({27, kKeyUp})},
        {"escape then UTF-8", kEsc + "\xc3\xa9", keys({27, 0xc3, 0xa9})},
        {"escape bracket", kEsc + "[", keys({27, '['})},
        {"escape O", kEsc + "O", keys({27, 'O'})},
        {"unfinished CSI", kEsc + "[1;5", keys({27, '[', '1', ';', '5'})},
        {"unfinished SS3", kEsc + "O5", keys({27, 'O', '5'})},
        {"unfinished console key", kEsc + "[[", keys({27, '[', '['})},
        {"alt-] alone", kEsc + "]", keys({27, ']'})},
        {"alt-P then keys within the delay", kEsc + "Pjk", keys({27, 'P', 'j', 'k'})},
        {"control byte inside CSI", kEsc + "[1\x03", keys({3})},
        {"escape inside CSI", kEsc + "[1;5" + kEsc + "[B", keys({kKeyDown})},
        {"control byte inside SS3", kEsc + "O\x01", keys({1})},
        {"DEL inside CSI", kEsc + "[2\x7f", keys({kKeyBackspace})},
        {"control byte in console key", kEsc + "[[\r", keys({10})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes({}, c.bytes, c.want);
    }
}

// The three values are the raw bytes, with the offset of 32 already added by the caller, so that
// rows can also send bytes below 32, which no valid report has.
std::string legacy(int b, int x, int y) {
    return kEsc + "[M" + static_cast<char>(b) + static_cast<char>(x) + static_cast<char>(y);
}

TEST(VtInput, SgrMouseReports) {
    // The numbers are button, column, row: 10;5 is row 4, column 9 counted from 0. The button adds
    // up flags: 32 for movement, 64 for the wheel, and 4, 8 or 16 for modifiers, which are
    // ignored. So 80 is 64 + 16, wheel up with control, and 35 is 32 + 3, movement with no button
    // held. 33 is a drag with button 2 and gives nothing. A coordinate of 9999 is still taken,
    // 10000 is not.
    const Case cases[] = {
        {"press, 1-based to 0-based", kEsc + "[<0;10;5M", {press(4, 9)}},
        {"release", kEsc + "[<0;10;5m", {release(4, 9)}},
        {"drag with button 1", kEsc + "[<32;11;6M", {motion(5, 10)}},
        {"movement without button", kEsc + "[<35;1;1M", {motion(0, 0)}},
        {"wheel up", kEsc + "[<64;3;4M", {wheel(3, 2, -1)}},
        {"wheel down", kEsc + "[<65;3;4M", {wheel(3, 2, 1)}},
        {"shift, meta and control press",
         kEsc + "[<4;1;1M" + kEsc + "[<8;1;2M" + kEsc + "[<16;1;3M",
         {press(0, 0), press(1, 0), press(2, 0)}},
        {"control wheel", kEsc + "[<80;2;2M", {wheel(1, 1, -1)}},
        {"largest coordinates", kEsc + "[<0;9999;9999M", {press(9998, 9998)}},
        {"buttons 2 and 3", kEsc + "[<1;1;1M" + kEsc + "[<2;1;1M" + kEsc + "[<2;1;1m", {}},
        {"drag with button 2", kEsc + "[<33;1;1M", {}},
        {"sideways wheel", kEsc + "[<66;1;1M" + kEsc + "[<67;1;1M", {}},
        {"wheel release", kEsc + "[<64;1;1m", {}},
        {"extra buttons", kEsc + "[<128;1;1M" + kEsc + "[<256;1;1M", {}},
        {"column 0", kEsc + "[<0;0;1M", {}},
        {"row beyond any screen", kEsc + "[<0;1;10000M", {}},
        {"absurd numbers", kEsc + "[<0;99999999999999999;1M" + kEsc + "[<99999999999;1;1M", {}},
        {"two numbers", kEsc + "[<0;1M", {}},
        {"four numbers", kEsc + "[<0;1;1;1M", {}},
        {"other final byte", kEsc + "[<0;1;1A", {}},
        {"report then key", kEsc + "[<0;2;3Mq", {press(2, 1), key('q')}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes({}, c.bytes, c.want);
    }
}

TEST(VtInput, LegacyMouseReports) {
    // After ESC [ M exactly three bytes belong to the report, whatever they are: the row with 27,
    // '[' and 'A' must not give an arrow key. A coordinate is its byte less 32, less 1 more to
    // count from 0, so 255 gives 222 and a byte of 32 would give -1, which drops the report.
    // Button 3 stands for a release, as this form has no separate final byte for it.
    const Case cases[] = {
        {"press", legacy(32, 32 + 10, 32 + 5), {press(4, 9)}},
        {"release is button 3", legacy(32 + 3, 33, 33), {release(0, 0)}},
        {"drag", legacy(32 + 32, 34, 35), {motion(2, 1)}},
        {"movement without button", legacy(32 + 35, 34, 35), {motion(2, 1)}},
        {"wheel",
         legacy(32 + 64, 33, 33) + legacy(32 + 65, 33, 33),
         {wheel(0, 0, -1), wheel(0, 0, 1)}},
        {"shift press", legacy(32 + 4, 33, 33), {press(0, 0)}},
        {"button 2", legacy(32 + 1, 33, 33), {}},
        {"farthest coordinates", legacy(32, 255, 255), {press(222, 222)}},
        {"coordinate byte 32 or below", legacy(32, 32, 40) + legacy(32, 40, 5), {}},
        {"button byte below 32", legacy(5, 40, 40), {}},
        {"report bytes are not keys", legacy(27, '[', 'A') + "j", keys({'j'})},
        {"two reports", legacy(32, 33, 33) + legacy(35, 33, 33), {press(0, 0), release(0, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectDecodes({}, c.bytes, c.want);
    }
}

// The sequences are added to a new decoder in the order listed, before any of the bytes are fed.
struct AddCase {
    const char *name;
    Adds adds;
    std::string bytes;
    std::vector<Key> want;
};

// Covers how additions mix with the built-in sequences: which one wins, when the decoder has to
// wait for a longer one, and which additions are refused.
TEST(VtInput, AddedSequences) {
    using namespace ui;
    // The longest match wins, and what follows it is decoded anew: with X and XY added, ESC X Z
    // gives the key for X and then 'Z'. An added Escape replaces code 27 but does not hide longer
    // keys such as ESC [ 1 ; 5 A. The silent row needs next() to carry on after a sequence with
    // the code kKeyNone, since returning it would look like the end of input. An added mouse code
    // is ignored, because it would come without an event.
    const AddCase cases[] = {
        {"wins over the built-in meaning",
         {{kEsc + "[A", kKeyDown}},
         kEsc + "[A",
         keys({kKeyDown})},
        {"gives a code to a dropped key", {{kEsc + "[2~", kKeyF10}}, kEsc + "[2~", keys({kKeyF10})},
        {"the later addition wins",
         {{kEsc + "OP", kKeyF10}, {kEsc + "OP", kKeyBackTab}},
         kEsc + "OP",
         keys({kKeyBackTab})},
        {"control-H as backspace", {{"\b", kKeyBackspace}}, "\bx", keys({kKeyBackspace, 'x'})},
        {"DEL as delete", {{"\x7f", kKeyDelete}}, "\x7f", keys({kKeyDelete})},
        {"outside the grammar",
         {{kEsc + "1", kKeyF1}},
         kEsc + "1" + kEsc + "2",
         keys({kKeyF1, 27, '2'})},
        {"silent", {{"\x1d", kKeyNone}}, "\x1dj", keys({'j'})},
        {"longer than the grammar's sequence",
         {{kEsc + "[[Z", kKeyBackTab}},
         kEsc + "[[Z" + kEsc + "[[A",
         keys({kKeyBackTab, kKeyF1})},
        {"escape itself, alone", {{kEsc, kKeyF10}}, kEsc, keys({kKeyF10})},
        {"escape itself, then a key", {{kEsc, kKeyF10}}, kEsc + "x", keys({kKeyF10, 'x'})},
        {"escape itself under a CSI key", {{kEsc, kKeyF10}}, kEsc + "[1;5A", keys({kKeyUp})},
        {"escape itself under a cut CSI",
         {{kEsc, kKeyF10}},
         kEsc + "[1",
         keys({kKeyF10, '[', '1'})},
        {"one a prefix of the other: short",
         {{kEsc + "X", kKeyPageUp}, {kEsc + "XY", kKeyPageDown}},
         kEsc + "X",
         keys({kKeyPageUp})},
        {"one a prefix of the other: long",
         {{kEsc + "X", kKeyPageUp}, {kEsc + "XY", kKeyPageDown}},
         kEsc + "XY",
         keys({kKeyPageDown})},
        {"one a prefix of the other: neither continues",
         {{kEsc + "X", kKeyPageUp}, {kEsc + "XY", kKeyPageDown}},
         kEsc + "XZ",
         keys({kKeyPageUp, 'Z'})},
        {"extends a grammar key, alone", {{kEsc + "[Aj", kKeyF1}}, kEsc + "[A", keys({kKeyUp})},
        {"extends a grammar key, complete", {{kEsc + "[Aj", kKeyF1}}, kEsc + "[Aj", keys({kKeyF1})},
        {"empty ignored", {{"", kKeyF1}}, "a", keys({'a'})},
        {"overlong ignored",
         {{kEsc + std::string(VtInput::kMaxHeld, 'x'), kKeyF1}},
         kEsc + "x",
         keys({27, 'x'})},
        {"mouse code ignored",
         {{kEsc + "[M", kKeyMouse}, {kEsc + "[<", kKeyMouse}},
         legacy(32, 33, 33) + kEsc + "[<0;2;2M" + kEsc + "[M",
         {press(0, 0), press(1, 1), key(27), key('['), key('M')}},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Added sequences go through the same cuts, so ESC X has to stay held at the end of a read
        // while ESC XY is still possible.
        expectDecodes(c.adds, c.bytes, c.want);
    }
}

TEST(VtInput, EscapeWaitsForTheDelay) {
    VtInput in;
    in.feed("\x1b", 1);
    EXPECT_EQ(in.next(), ui::kKeyNone);
    // kKeyNone alone does not say whether to start the delay; this is what tells the caller that
    // bytes are waiting.
    EXPECT_TRUE(in.holdsPrefix());
    // No flushHeld between the feeds stands for bytes that arrive before the delay is over.
    in.feed("[", 1);
    EXPECT_EQ(in.next(), ui::kKeyNone);
    EXPECT_TRUE(in.holdsPrefix());
    in.feed("B", 1);
    EXPECT_EQ(in.next(), ui::kKeyDown); // the rest came within the delay
    EXPECT_FALSE(in.holdsPrefix());
    in.feed("j", 1);
    EXPECT_EQ(in.next(), 'j');
    EXPECT_EQ(in.next(), ui::kKeyNone);
    EXPECT_FALSE(in.holdsPrefix()); // nothing to wait for after whole keys
}

TEST(VtInput, BytesAfterTheDelayDoNotJoinTheHeldOnes) {
    VtInput in;
    in.feed("\x1b", 1);
    EXPECT_EQ(in.next(), ui::kKeyNone);
    // From here the held Escape is settled as a key, though next() has not handed it out yet.
    in.flushHeld();
    // The rest of what looked like a key comes later than the delay, even
    // before the flushed Escape was taken: the Escape stays a key of its own.
    in.feed("[A", 2);
    std::vector<Key> got;
    drain(in, got);
    // Joined with the Escape, the two late bytes would have made an arrow key; they must come out
    // as '[' and 'A'.
    EXPECT_EQ(got, keys({27, '[', 'A'}));
    EXPECT_FALSE(in.holdsPrefix());
    // Later keys decode as usual again.
    EXPECT_EQ(decodeParts(in, {kEsc + "[", "B"}), keys({ui::kKeyDown}));
}

TEST(VtInput, FlushWithNothingHeldChangesNothing) {
    VtInput in;
    // A flush with nothing held must not be remembered, or the arrow key fed next would be broken
    // up into an Escape and two characters.
    in.flushHeld();
    EXPECT_EQ(in.next(), ui::kKeyNone);
    in.feed("\x1b[A", 3);
    EXPECT_EQ(in.next(), ui::kKeyUp);
    // The same after a whole key: there is nothing left to give out, so the key must not appear a
    // second time.
    in.flushHeld();
    EXPECT_EQ(in.next(), ui::kKeyNone);
    EXPECT_FALSE(in.holdsPrefix());
}

TEST(VtInput, MouseKeepsTheLastEvent) {
    VtInput in;
    // A press at column 5, row 6, then a plain key, then a sequence without a code, all in one
    // read.
    const std::string bytes = kEsc + "[<0;5;6M" + "j" + kEsc + "[H";
    in.feed(bytes.data(), bytes.size());
    // The checks on the event below mean nothing unless the first key is the mouse key, so the
    // test stops here otherwise.
    ASSERT_EQ(in.next(), ui::kKeyMouse);
    EXPECT_EQ(in.next(), 'j');
    EXPECT_EQ(in.next(), ui::kKeyNone);
    // Keys and dropped reports after it leave the event as it was.
    EXPECT_EQ(in.mouse().row, 5);
    // The report counts from 1 with the column first, so its 5;6 becomes row 5, column 4.
    EXPECT_EQ(in.mouse().col, 4);
    EXPECT_TRUE(in.mouse().pressed);
}

// A sequence is held back up to kMaxHeld - 1 bytes; at kMaxHeld it is cut
// and dropped, so the held bytes stay bounded.
TEST(VtInput, HeldBytesAreBounded) {
    // ESC, '[' and kMaxHeld - 3 digits make kMaxHeld - 1 bytes, the most that can be held.
    const std::string longest = kEsc + "[" + std::string(VtInput::kMaxHeld - 3, '1');
    {
        VtInput in;
        std::vector<Key> want = keys({27, '['});
        // The loop starts at 2 because ESC and '[' are already in the list; the delay then gives
        // each held digit back as a key.
        for (size_t i = 2; i < longest.size(); ++i) want.push_back(key('1'));
        EXPECT_EQ(decodeParts(in, {longest}), want);
    }
    {
        VtInput in;
        // One more digit reaches the limit: the whole sequence is gone, and the flush at the end
        // gives none of it back.
        EXPECT_EQ(decodeParts(in, {longest + "1"}), std::vector<Key>{});
    }
}

struct OverlongCase {
    const char *name;
    std::string tail; // after the endless parameters
    bool delayPasses; // the Escape delay passes before the tail
    // Only the keys of the tail; the long sequence itself must have given none.
    std::vector<Key> want;
};

// An endless sequence is dropped up to its final byte, however it comes
// in; the keys after it come through.
TEST(VtInput, OverlongSequencesAreDroppedWhole) {
    // The last row shows what the delay changes: without it 'j' would be taken as the final byte
    // and only 'k' would come through, but after it both are keys.
    const OverlongCase cases[] = {
        {"final byte ends it", "Aj", false, keys({'j'})},
        {"intermediates and markers are part of it", " $?<~j", false, keys({'j'})},
        {"a control byte ends it and is a key", "\rj", false, keys({10, 'j'})},
        {"an escape starts the next key", kEsc + "[B", false, keys({ui::kKeyDown})},
        {"the delay ends it", "jk", true, keys({'j', 'k'})},
    };
    // A plain sequence, an SS3 one and a mouse report, since each must go on being dropped in the
    // same way once it is too long.
    for (const char *intro : {"\x1b[", "\x1bO", "\x1b[<"}) {
        for (const OverlongCase &c : cases) {
            // Adding 1 skips the Escape, so that the trace holds only printable characters.
            SCOPED_TRACE(std::string(c.name) + " after " + (intro + 1));
            VtInput in;
            std::vector<Key> got;
            in.feed(intro, std::strlen(intro));
            const std::string params = "1;";
            for (int i = 0; i < 5000; ++i) { // 10 000 bytes in reads of two
                in.feed(params.data(), params.size());
                drain(in, got);
            }
            EXPECT_TRUE(got.empty());
            if (c.delayPasses) {
                // The decoder still reports a prefix while it is dropping, which makes the caller
                // time the delay; the flush then ends the dropping.
                EXPECT_TRUE(in.holdsPrefix());
                in.flushHeld();
            }
            // The same decoder goes on, so the tail meets it in the middle of dropping or just
            // after the delay.
            EXPECT_EQ(decodeParts(in, {c.tail}), c.want);
        }
    }
}

struct StringTailCase {
    const char *name;
    std::string tail;
    bool delayPasses;
    std::vector<Key> want;
};

// An endless string is dropped up to its end, BEL or ESC \ even when that
// ESC is the last byte of the held window.
TEST(VtInput, OverlongStringsAreDroppedWhole) {
    // A string has no final byte, so letters cannot end it: "jk" gives keys only because the delay
    // passes first. An Escape has to wait for the byte after it, which decides between the end of
    // the string and the start of a key.
    const StringTailCase cases[] = {
        {"BEL ends it", "\x07j", false, keys({'j'})},
        {"ESC \\ ends it", kEsc + "\\j", false, keys({'j'})},
        {"CAN ends it", "\x18j", false, keys({'j'})},
        {"an escape starts the next key", kEsc + "[B", false, keys({ui::kKeyDown})},
        {"the delay ends it", "jk", true, keys({'j', 'k'})},
    };
    for (const StringTailCase &c : cases) {
        SCOPED_TRACE(c.name);
        VtInput in;
        std::vector<Key> got;
        in.feed("\x1b]", 2);
        const std::string text = "52;c;aGVsbG8=";
        for (int i = 0; i < 1000; ++i) {
            in.feed(text.data(), text.size());
            drain(in, got);
        }
        // 13 bytes a thousand times over, and none of them may have come out as a key.
        EXPECT_TRUE(got.empty());
        if (c.delayPasses) {
            EXPECT_TRUE(in.holdsPrefix());
            in.flushHeld();
        }
        EXPECT_EQ(decodeParts(in, {c.tail}), c.want);
    }
    // The window is cut just after the ESC of ESC \, however the bytes come.
    const std::string atCut = kEsc + "]" + std::string(VtInput::kMaxHeld - 3, 'x') + kEsc;
    // ESC, ']', kMaxHeld - 3 letters and the last ESC add up to kMaxHeld; with any other length
    // the cut would miss the ESC and the two checks below would prove nothing.
    ASSERT_EQ(atCut.size(), VtInput::kMaxHeld);
    // The backslash comes after the window was dropped and must still complete the ending, or it
    // would show up as a key.
    expectDecodes({}, atCut + "\\j", keys({'j'}));
    // The same ESC followed by '[' must instead begin the arrow key, so it cannot simply be thrown
    // away with the window.
    expectDecodes({}, atCut + "[Bj", keys({ui::kKeyDown, 'j'}));
}

TEST(VtInput, OneLargeReadOfManyKeys) {
    std::string bytes;
    std::vector<Key> want;
    // Columns are sent from 1 to 200 and expected from 0 to 199: round 205 sends 6 and expects 5.
    // The changing number shows an event that is lost or paired with the wrong key.
    for (int i = 0; i < 2000; ++i) {
        bytes += kEsc + "[<0;" + std::to_string(i % 200 + 1) + ";3M" + "j" + kEsc + "OB";
        want.push_back(press(2, i % 200));
        want.push_back(key('j'));
        want.push_back(key(ui::kKeyDown));
    }
    VtInput in;
    // The single read is over 26 000 bytes, but each sequence in it is short, so the limit on held
    // bytes must not cut any of them.
    EXPECT_EQ(decodeParts(in, {bytes}), want);
}

} // namespace
