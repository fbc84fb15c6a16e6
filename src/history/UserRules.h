// The checks of the user dialog: when its OK button may be pressed and how the ID text is read.
#pragma once

#include <cstdint>
#include <string_view>

namespace users {

// Longest name USERS.NAME holds, in characters (the column is UTF-8). The dialog's edit takes at most
// this many characters; longer names are refused before the database sees them. A database made by
// an earlier version counts bytes instead; its limit is checked by the database module.
inline constexpr int MaxUserNameLength = 64;
// The status entries; the entry index is the stored STATUS.
inline constexpr int StatusInactive = 0;
inline constexpr int StatusActive = 1;

// The name (UTF-8 text) fits USERS.NAME: at most MaxUserNameLength characters.
bool UserNameFits(std::string_view name);
// Not empty and fitting USERS.NAME.
bool UserNameValid(std::string_view name);
// An entry of the status list is selected.
bool StatusValid(int statusIndex);
// OK is enabled exactly when all three fields are valid; idValid comes from the ID edit's own
// validation (a whole number of 0 or more, empty allowed).
bool UserInputValid(std::string_view name, int statusIndex, bool idValid);
// Nothing but spaces (or nothing at all): no name.
bool NameBlank(std::string_view name);
// Two names the employee list would not tell apart: equal but for surrounding spaces and the case
// of ASCII letters.
bool SameName(std::string_view a, std::string_view b);
// The ID edit's text as an integer, 0 when it is not one.
std::int32_t UserIdFromText(std::string_view text);

} // namespace users
