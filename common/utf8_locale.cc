/*
 * Switches the process's LC_CTYPE to the environment's first, since nl_langinfo() reports on the
 * locale in force.
 */
#include "utf8_locale.hh"

#include <clocale>
#include <strings.h>

#include <langinfo.h>

namespace daxi {

bool locale_is_utf8()
{
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

} // namespace daxi
