// Text that may come from another machine (host, interface, disk, mount and
// GPU names, error texts), made safe for the terminal and measured in
// screen columns rather than bytes.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The text as it may be drawn: control characters (C0, DEL, C1), bidi
// controls and format characters, bytes that are not UTF-8 and characters
// the terminal's locale cannot show become '?'; more than two combining
// marks on one character are dropped, so a name cannot pile marks onto a
// cell. Printable ASCII passes unchanged.
std::string safeText(std::string_view s);

// Screen columns of a text from safeText (wide characters count two).
int textColumns(std::string_view safe);

// safeText(s) cut to at most `maxCols` columns, never inside a character.
std::string fitColumns(std::string_view s, int maxCols);

// Bytes of the safe text `safe` that fit into `cols` columns.
size_t bytesForColumns(std::string_view safe, int cols);

// True when every byte of s is printable ASCII (0x20..0x7e): one column
// each, kept by safeText as it is.
bool printableAscii(std::string_view s);

// True when safeText(s) is s as it stands (nothing to replace or drop);
// `bytes` is then bytesForColumns(s, cols). Allocates nothing.
bool safeAsIs(std::string_view s, int cols, size_t &bytes);

} // namespace ui
