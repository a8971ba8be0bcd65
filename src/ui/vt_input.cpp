// Terminal input bytes → key codes and mouse events (see vt_input.h).
#include "ui/vt_input.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

constexpr unsigned char kEsc = 0x1b;
// Parameters kept per sequence, the value a parameter saturates at, and
// the largest 1-based mouse coordinate taken (no screen is wider).
constexpr int kMaxParams = 4;
constexpr int kParamCap = 1 << 20;
constexpr int kMaxCoord = 9999;

// What the grammar makes of the bytes at the start of the window.
struct Seq {
    enum Kind { NotSeq, Partial, Done } kind = NotSeq;
    size_t len = 0;      // bytes the sequence takes (Done)
    int code = kKeyNone; // kKeyNone: dropped
    bool string = false; // a partial terminal string (ends with BEL or ESC \)
};

Seq partial() {
    return {Seq::Partial, 0, kKeyNone};
}
Seq done(size_t len, int code) {
    return {Seq::Done, len, code};
}

// ESC [ n ~ and rxvt's modified forms (^ control, $ shift, @ both).
int tildeKey(int n) {
    switch (n) {
    case 3:
        return kKeyDelete;
    case 5:
        return kKeyPageUp;
    case 6:
        return kKeyPageDown;
    case 11: // rxvt and old xterm
        return kKeyF1;
    case 21:
        return kKeyF10;
    default: // home, insert, end, other function keys, paste markers
        return kKeyNone;
    }
}

// The cursor keys end both kinds of sequence in A-D; rxvt sends a-d for
// them with shift (CSI) or control (SS3). kKeyNone for any other byte.
int arrowKey(unsigned char final) {
    switch (final | 0x20) {
    case 'a':
        return kKeyUp;
    case 'b':
        return kKeyDown;
    case 'c':
        return kKeyRight;
    case 'd':
        return kKeyLeft;
    default:
        return kKeyNone;
    }
}

int csiKey(unsigned char final, int first) {
    if (const int arrow = arrowKey(final); arrow != kKeyNone) return arrow;
    switch (final) {
    case 'Z':
        return kKeyBackTab;
    case 'P': // with modifiers: ESC [ 1 ; 2 P
        return kKeyF1;
    case '~':
    case '^':
    case '$':
    case '@':
        return tildeKey(first);
    default:
        return kKeyNone;
    }
}

// The keypad in application mode sends ESC O and a letter; its keys give
// the characters printed on them.
int ss3Key(unsigned char final) {
    static constexpr char kKeypad[] = "*+,-./0123456789"; // 'j'..'y'
    if (const int arrow = arrowKey(final); arrow != kKeyNone) return arrow;
    switch (final) {
    case 'P':
        return kKeyF1;
    case 'M':
        return kKeyEnter;
    case 'X':
        return '=';
    default:
        if (final >= 'j' && final <= 'y') return kKeypad[final - 'j'];
        return kKeyNone;
    }
}

// A report of button byte b at 1-based (col, row); false when it is not
// one the program uses. Modifier bits (4 shift, 8 meta, 16 control) do not
// matter; 32 is movement, 64 the wheel, 128 the buttons beyond the wheel.
bool mouseEvent(int b, bool release, int col, int row, MouseEvent &ev) {
    if (col < 1 || row < 1 || col > kMaxCoord || row > kMaxCoord) return false;
    if (b < 0 || b > 255 || (b & 128)) return false;
    const int button = b & 3;
    const bool motion = (b & 32) != 0;
    ev = MouseEvent{};
    ev.row = row - 1;
    ev.col = col - 1;
    if (b & 64) {
        if (motion || release || button > 1) return false;
        ev.wheel = button == 0 ? -1 : 1;
        return true;
    }
    // Movement with button 1 held, or with none (all-motion tracking).
    if (motion) return !release && (button == 0 || button == 3);
    if (button != 0) return false;
    ev.pressed = !release;
    ev.released = release;
    return true;
}

// ESC [ M b x y: three bytes offset by 32; button 3 is a release.
int legacyMouse(const unsigned char *p, MouseEvent &ev) {
    int b = p[0] - 32;
    if (b < 0) return kKeyNone;
    const bool release = (b & 3) == 3 && !(b & (32 | 64));
    if (release) b &= ~3;
    return mouseEvent(b, release, p[1] - 32, p[2] - 32, ev) ? kKeyMouse : kKeyNone;
}

// ESC [ ... : parameters, intermediates, one final byte. A byte outside
// the grammar (a control byte, another ESC) ends the sequence before it:
// what came before is dropped and that byte is read anew.
Seq parseCsi(const unsigned char *w, size_t n, MouseEvent &ev) {
    if (n < 3) return partial();
    if (w[2] == 'M') return n < 6 ? partial() : done(6, legacyMouse(w + 3, ev));
    if (w[2] == '[') { // Linux console F1..F5: ESC [ [ A..E
        if (n < 4) return partial();
        if (w[3] < 0x20 || w[3] > 0x7e) return done(3, kKeyNone);
        return done(4, w[3] == 'A' ? kKeyF1 : kKeyNone);
    }
    size_t i = 2;
    unsigned char marker = 0; // '<' mouse, '?' '>' '=' replies
    if (w[i] >= 0x3c && w[i] <= 0x3f) marker = w[i++];
    int params[kMaxParams] = {};
    int index = 0;
    bool any = false, sub = false, inter = false, odd = false;
    for (; i < n; ++i) {
        const unsigned char b = w[i];
        if (b >= '0' && b <= '9') {
            any = true;
            if (inter) odd = true;
            if (!sub && index < kMaxParams)
                params[index] = std::min(params[index] * 10 + (b - '0'), kParamCap);
        } else if (b == ';') {
            any = true;
            sub = false;
            if (index < kMaxParams) ++index;
        } else if (b == ':') {
            sub = true; // sub-parameters are not used
        } else if (b >= 0x3c && b <= 0x3f) {
            odd = true;
        } else if (b >= 0x20 && b <= 0x2f) {
            // rxvt ends shifted keys with '$' right after their one number
            // (a mode report, ESC [ 1 ; 2 $ y, has two).
            if (b == '$' && !marker && !inter && index == 0 && w[i - 1] >= '0' && w[i - 1] <= '9')
                break;
            inter = true;
        } else if (b >= 0x40 && b <= 0x7e) {
            break;
        } else {
            return done(i, kKeyNone);
        }
    }
    if (i == n) return partial();
    const unsigned char final = w[i];
    const int count = any ? index + 1 : 0;
    int code = kKeyNone;
    if (odd || inter) {
        code = kKeyNone;
    } else if (marker == '<') {
        if ((final == 'M' || final == 'm') && count == 3 &&
            mouseEvent(params[0], final == 'm', params[1], params[2], ev))
            code = kKeyMouse;
    } else if (!marker) {
        code = csiKey(final, params[0]);
    }
    return done(i + 1, code);
}

// ESC O, optional modifier digits, one final byte.
Seq parseSs3(const unsigned char *w, size_t n) {
    for (size_t i = 2; i < n; ++i) {
        const unsigned char b = w[i];
        if ((b >= '0' && b <= '9') || b == ';') continue;
        if (b >= 0x40 && b <= 0x7e) return done(i + 1, ss3Key(b));
        return done(i, kKeyNone);
    }
    return partial();
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM): the terminal's
// replies to queries, up to BEL or ESC \. CAN and SUB cancel them; another
// ESC ends them and is read anew.
Seq parseString(const unsigned char *w, size_t n) {
    for (size_t i = 2; i < n; ++i) {
        const unsigned char b = w[i];
        if (b == 0x07 || b == 0x18 || b == 0x1a) return done(i + 1, kKeyNone);
        if (b == kEsc) {
            if (i + 1 == n) break;
            return done(w[i + 1] == '\\' ? i + 2 : i, kKeyNone);
        }
    }
    Seq s = partial();
    s.string = true;
    return s;
}

Seq parseSeq(const unsigned char *w, size_t n, MouseEvent &ev) {
    if (w[0] != kEsc) return {};
    if (n < 2) return partial();
    if (w[1] == '[') return parseCsi(w, n, ev);
    if (w[1] == 'O') return parseSs3(w, n);
    if (w[1] == ']' || w[1] == 'P' || w[1] == '_' || w[1] == '^') return parseString(w, n);
    return {}; // Escape, then a key of its own (Alt-x comes as ESC x)
}

} // namespace

struct VtInput::Match {
    enum Kind { Hold, Overlong, Take } kind = Take;
    size_t len = 0;
    int code = kKeyNone;
    bool string = false; // Overlong: a terminal string, not a control sequence
};

VtInput::VtInput() {
    in_.reserve(4 * kMaxHeld);
    // Backspace as the terminal sends it by default (kbs=^?).
    addSequence("\x7f", kKeyBackspace);
}

void VtInput::addSequence(std::string_view bytes, int code) {
    if (bytes.empty() || bytes.size() >= kMaxHeld || code == kKeyMouse) return;
    for (Entry &e : table_) {
        if (e.bytes == bytes) {
            e.code = code;
            return;
        }
    }
    table_.push_back({std::string(bytes), code});
    firstByte_[static_cast<unsigned char>(bytes[0])] = true;
}

void VtInput::feed(const char *data, size_t n) {
    if (n == 0) return;
    // Consumed bytes go first; the string keeps its capacity, so a steady
    // stream of reads allocates nothing.
    if (pos_ == in_.size()) {
        in_.clear();
    } else if (pos_ > 0) {
        in_.erase(0, pos_);
    }
    pos_ = 0;
    in_.append(data, n);
}

// The longest of: an entry of the table, a sequence of the grammar (the
// table wins a tie), or else the first byte as itself. Holds when more
// bytes could make a longer match, unless `final`.
VtInput::Match VtInput::match(const unsigned char *w, size_t n, bool final, MouseEvent &ev) const {
    size_t tableLen = 0;
    int tableCode = kKeyNone;
    if (firstByte_[w[0]]) {
        for (const Entry &e : table_) {
            const size_t len = e.bytes.size();
            if (len <= n) {
                if (len > tableLen && std::memcmp(e.bytes.data(), w, len) == 0) {
                    tableLen = len;
                    tableCode = e.code;
                }
            } else if (!final && std::memcmp(e.bytes.data(), w, n) == 0) {
                return {Match::Hold, 0, kKeyNone};
            }
        }
    }
    Seq seq = parseSeq(w, n, ev);
    if (seq.kind == Seq::Partial) {
        if (n >= kMaxHeld) return {Match::Overlong, 0, kKeyNone, seq.string};
        if (!final) return {Match::Hold, 0, kKeyNone};
        seq.kind = Seq::NotSeq; // the held bytes as they are
    }
    if (tableLen > 0 && (seq.kind != Seq::Done || tableLen >= seq.len))
        return {Match::Take, tableLen, tableCode};
    if (seq.kind == Seq::Done) return {Match::Take, seq.len, seq.code};
    // Curses in newline mode gives the Return key as a line feed.
    return {Match::Take, 1, w[0] == '\r' ? '\n' : static_cast<int>(w[0])};
}

void VtInput::consume(size_t n) {
    pos_ += n;
    flushed_ = flushed_ > n ? flushed_ - n : 0;
}

// The rest of an overlong control sequence goes up to and with its final
// byte, a byte outside the grammar ends it without being taken; a string
// goes up to its end as in parseString. False when the bytes so far do not
// tell yet (all taken, or an ESC that may start ESC \).
bool VtInput::skipOverlong() {
    while (pos_ < in_.size()) {
        const auto b = static_cast<unsigned char>(in_[pos_]);
        if (skip_ == Skip::String) {
            if (b == 0x07 || b == 0x18 || b == 0x1a) {
                consume(1);
            } else if (b == kEsc) {
                if (pos_ + 1 == in_.size()) return false;
                if (in_[pos_ + 1] == '\\') consume(2);
            } else {
                consume(1);
                continue;
            }
        } else if (b >= 0x20 && b <= 0x3f) {
            consume(1);
            continue;
        } else if (b >= 0x40 && b <= 0x7e) {
            consume(1);
        }
        skip_ = Skip::None;
        return true;
    }
    return false;
}

int VtInput::next() {
    while (pos_ < in_.size()) {
        if (skip_ != Skip::None) {
            if (!skipOverlong()) return kKeyNone;
            continue;
        }
        const size_t avail = in_.size() - pos_;
        const bool final = flushed_ > 0;
        const size_t n = std::min(final ? std::min(flushed_, avail) : avail, kMaxHeld);
        const auto *w = reinterpret_cast<const unsigned char *>(in_.data()) + pos_;
        MouseEvent ev;
        const Match m = match(w, n, final, ev);
        if (m.kind == Match::Hold) return kKeyNone;
        if (m.kind == Match::Overlong) {
            // A string's last byte may be the ESC of its ESC \ end.
            consume(m.string && w[n - 1] == kEsc ? n - 1 : n);
            skip_ = m.string ? Skip::String : Skip::Control;
            continue;
        }
        consume(m.len);
        if (m.code == kKeyMouse) mouse_ = ev;
        if (m.code != kKeyNone) return m.code;
    }
    return kKeyNone;
}

bool VtInput::holdsPrefix() const {
    return skip_ != Skip::None || pos_ < in_.size();
}

void VtInput::flushHeld() {
    skip_ = Skip::None;
    flushed_ = in_.size() - pos_;
}

} // namespace ui
