#include "history/UserRules.h"

#include "base/Utf8Text.h"
#include "dataset/Amount.h"

#include <limits>
#include <optional>

namespace users {

bool UserNameFits(std::string_view name)
{
    return Utf8CharacterCount(name) <= static_cast<std::size_t>(MaxUserNameLength);
}

bool UserNameValid(std::string_view name) { return !name.empty() && UserNameFits(name); }

bool StatusValid(int statusIndex) { return statusIndex == StatusInactive || statusIndex == StatusActive; }

bool UserInputValid(std::string_view name, int statusIndex, bool idValid)
{
    return idValid && UserNameValid(name) && StatusValid(statusIndex);
}

std::int32_t UserIdFromText(std::string_view text)
{
    const std::optional<std::int64_t> value = amount::Parse(text, 0);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*value);
}

} // namespace users
