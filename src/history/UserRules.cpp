/*
 * Carries out the user dialog's checks: the name length counted in UTF-8 characters, the status
 * index, the combined OK rule, blank and duplicate name tests, and reading the ID text as a 32-bit
 * integer. Each function is a pure function of its arguments. UserInputValid combines
 * UserNameValid and StatusValid with the edit's own ID result, and NameBlank and SameName share
 * the space-only trimming.
 */
#include "history/UserRules.h"

#include "base/Utf8Text.h"
#include "dataset/Amount.h"

#include <limits>
#include <optional>

namespace users {

bool UserNameFits(std::string_view name)
{
    // Counts characters, not bytes, so a 64-character name with multi-byte letters still fits.
    return Utf8CharacterCount(name) <= static_cast<std::size_t>(MaxUserNameLength);
}

bool UserNameValid(std::string_view name) { return !name.empty() && UserNameFits(name); }

bool StatusValid(int statusIndex) { return statusIndex == StatusInactive || statusIndex == StatusActive; }

bool UserInputValid(std::string_view name, int statusIndex, bool idValid)
{
    return idValid && UserNameValid(name) && StatusValid(statusIndex);
}

namespace {

// Only the space character is trimmed; tabs and other whitespace stay part of the name. Example: "
// ab " gives first 2, last 3, so substr(2, 2) is "ab"; an all-space text has no first non-space
// and yields the empty view.
std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Folds only A-Z, so bytes of multi-byte UTF-8 letters must match exactly.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool NameBlank(std::string_view name) { return Trimmed(name).empty(); }

bool SameName(std::string_view a, std::string_view b)
{
    a = Trimmed(a);
    b = Trimmed(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

std::int32_t UserIdFromText(std::string_view text)
{
    // Any text Parse rejects, and any value outside the int32 range, gives 0, which cannot be told
    // apart from a typed 0.
    const std::optional<std::int64_t> value = amount::Parse(text, 0);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*value);
}

} // namespace users
