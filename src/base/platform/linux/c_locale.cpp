// Locale-independent number conversion on Linux: strtod_l with a "C"
// locale made once.
#include <locale.h>
#include <stdlib.h>

#include "base/strings.h"

double strtodC(const char *s, const char **end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char *stop = const_cast<char *>(s);
    const double d = strtod_l(s, &stop, cLocale);
    *end = stop;
    return d;
}
