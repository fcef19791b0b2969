/*
 * Trims the typed text, checks that it holds only the characters of its kind, converts it and
 * checks it against inclusive bounds, setting a message on refusal; values are written back with
 * up to fifteen significant digits.
 */
#include "results/value_entry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/prompts.h"
#include "results/result_rows.h"

namespace {

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Fifteen significant digits, so 0.1 shows as "0.1", not as its full binary expansion.
std::string Number(double v) { return Format("%.15g", v); }

}  // namespace

bool ParseIntField(const std::string& text, int lo, int hi, int& value, std::string& message)
{
    const std::string t = Trim(text);
    const std::string range = Format("请输入 %d 到 %d 之间的整数。", lo, hi);
    // A sign counts only as the first character and only with more after it, so "-" or "+" alone
    // is refused.
    bool digits = !t.empty();
    for (size_t i = 0; i < t.size() && digits; ++i) {
        const char c = t[i];
        if (!((c >= '0' && c <= '9') || (i == 0 && (c == '-' || c == '+') && t.size() > 1)))
            digits = false;
    }
    if (!digits) {
        message = "请输入一个整数。\n" + range;
        return false;
    }
    errno = 0;
    // Read as long long so that a value past the int range is refused by the bounds, not
    // truncated.
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (errno == ERANGE || v < lo || v > hi) {
        message = range;
        return false;
    }
    value = static_cast<int>(v);
    message.clear();
    return true;
}

bool ParseDoubleField(const std::string& text, double lo, double hi, double& value,
                      std::string& message)
{
    const std::string t = Trim(text);
    const std::string range = "请输入 " + Number(lo) + " 到 " + Number(hi) + " 之间的数值。";
    char* end = nullptr;
    errno = 0;
    const double v = t.empty() ? 0.0 : std::strtod(t.c_str(), &end);
    // strtod also takes "nan", "inf" and hexadecimal forms; a field takes plain numbers only.
    const bool plain = !t.empty() && t.find_first_not_of("0123456789+-.eE") == std::string::npos;
    // The end check refuses text like "1.2.3", which passes the character check but where strtod
    // stops at the second dot.
    if (t.empty() || !plain || end == nullptr || *end != '\0' || !std::isfinite(v)) {
        message = "请输入一个数值。\n" + range;
        return false;
    }
    if (v < lo || v > hi) {
        message = range;
        return false;
    }
    value = v;
    message.clear();
    return true;
}

void ShowFieldMessage(const std::string& message) { Prompts().ShowMessage(message); }

std::string IntFieldText(int v) { return Format("%d", v); }

std::string DoubleFieldText(double v) { return Number(v); }
