#include "TypedNumber.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace marvoli::editor
{

std::optional<double> leadingNumber (const juce::String& text)
{
    // Only a plain decimal number counts: strtod alone would also take "inf", "nan" and "0x1p3".
    const std::string s = text.trimStart().toStdString();
    auto isDigit = [&s] (size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };

    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;

    const size_t digitsFrom = i;
    while (isDigit (i))
        ++i;
    bool anyDigit = i > digitsFrom;

    if (i < s.size() && s[i] == '.')
    {
        const size_t fractionFrom = ++i;
        while (isDigit (i))
            ++i;
        anyDigit = anyDigit || i > fractionFrom;
    }

    if (! anyDigit)
        return std::nullopt;

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (isDigit (j))
        {
            while (isDigit (j))
                ++j;
            i = j;
        }
    }

    // The number is converted in the C locale's terms ("." as the point), as the framework runs.
    const double value = std::strtod (s.substr (0, i).c_str(), nullptr);
    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}

} // namespace marvoli::editor
