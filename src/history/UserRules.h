// The checks of the user dialog: when its OK button may be pressed and how the ID text is read.
#pragma once

#include <cstdint>
#include <string_view>

namespace users {

// Longest name the dialog takes, in characters.
inline constexpr int MaxUserNameLength = 79;
// The status entries; the entry index is the stored STATUS.
inline constexpr int StatusInactive = 0;
inline constexpr int StatusActive = 1;

// Not empty and at most MaxUserNameLength characters (UTF-8 text).
bool UserNameValid(std::string_view name);
// An entry of the status list is selected.
bool StatusValid(int statusIndex);
// OK is enabled exactly when all three fields are valid; idValid comes from the ID edit's own
// validation (a whole number of 0 or more, empty allowed).
bool UserInputValid(std::string_view name, int statusIndex, bool idValid);
// The ID edit's text as an integer, 0 when it is not one.
std::int32_t UserIdFromText(std::string_view text);

} // namespace users
