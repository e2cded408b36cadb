#pragma once

// How a SCPI meter matches a header word: "VOLTage" stands for "VOLT" or "VOLTAGE", in any case.
// Plain C++ so that dmm-sim, which has no Qt, reads commands by the same rule.
#include <algorithm>
#include <string_view>

namespace Zentrix {

inline bool ScpiMnemonicIs(std::string_view got, std::string_view pattern)
{
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const auto shortLength = static_cast<size_t>(
        std::find_if(pattern.begin(), pattern.end(), [](char c) { return c >= 'a' && c <= 'z'; }) -
        pattern.begin());
    if (got.size() != shortLength && got.size() != pattern.size())
        return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (upper(got[i]) != upper(pattern[i]))
            return false;
    return true;
}

} // namespace Zentrix
