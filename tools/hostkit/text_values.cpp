/*
 * Strict text-to-number parsing and the number and text formatting used in messages. The parsers
 * accept the whole string or fail, so trailing characters as in "12px" are refused.
 */
#include "hostkit/text_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

bool ParseUInt64(const std::string& text, uint64_t* value) {
    // strtoull itself would skip leading spaces and turn "-1" into a huge value, so the first
    // character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = static_cast<uint64_t>(parsed);
    return true;
}

bool ParseUInt(const std::string& text, uint32_t* value) {
    uint64_t parsed = 0;
    if (!ParseUInt64(text, &parsed) || parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan"; isfinite refuses them.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    // "1920x1080" splits at 4. The width may already be written when the height fails, so use
    // neither after false.
    return ParseUInt(text.substr(0, x), width) && ParseUInt(text.substr(x + 1), height) && *width > 0 &&
           *height > 0 && *width <= 16384 && *height <= 16384;
}

std::string Fixed(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string Short(double value) {
    std::string text = Fixed(value);
    // Without a point the text is "nan" or "inf", with no zeros to trim.
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // -0.0000001 rounds to "-0.000000" and trims to "-0", hence this last step; 0.5 gives "0.5"
    // and 70 gives "70".
    return text == "-0" ? "0" : text;
}

std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would be blanked as
        // below 0x20.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}
