/*
 * Parses an environment variable with strtoul, where trailing text, as in "50ms", makes the whole
 * value give way to fallback.
 */
#include "zintar/ExcelEnvironment.h"

#include <cstdlib>

unsigned long KVBExcelEnvironmentNumber(const char* name, unsigned long fallback, unsigned long most) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end || value > most ? fallback : value;
}
