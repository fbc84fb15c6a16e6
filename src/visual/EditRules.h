// The rules of the framework's edits that need no widget: input validation per type in the user's
// locale formats, and the choice of background and font colour from the locked / valid state.
// TNoxEdit calls these; the tests drive them with tables.
#pragma once

#include <QtCore/QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class LocaleFormat;
}

namespace visual {
Q_NAMESPACE

// What an edit accepts; vtNone accepts everything.
enum class ValidationType {
    vtNone,
    vtIdent,
    vtInteger,
    vtIntegerPositive,
    vtFloat,
    vtFloatPositive,
    vtDateTime,
    vtDate,
    vtTime
};
Q_ENUM_NS(ValidationType)

// Where an edit's built-in label sits.
enum class LabelPosition { lpNone, lpAbove, lpLeft };
Q_ENUM_NS(LabelPosition)

// What happens to a drop-down container when it closes.
enum class ComboCleanup { cmNone, cmUnParent, cmFree };
Q_ENUM_NS(ComboCleanup)

// The parts of a locale's number, date and time forms that input is checked against.
struct LocaleFormats {
    enum class DateField { Day, Month, Year };

    std::string decimalSeparator = ".";
    std::array<DateField, 3> dateOrder{DateField::Month, DateField::Day, DateField::Year};
    std::string dateSeparator = "/"; // between the fields, blanks dropped
    std::string dateSuffix;          // after the last field ("." in some locales), optional in input
    std::string timeSeparator = ":";
    std::string amDesignator, pmDesignator; // both empty: a 24-hour clock only
    int currentYear = 2000;                 // the year of a date typed without one

    // Derived from the locale's own short forms (ICU), by formatting known values.
    static LocaleFormats From(const platform::LocaleFormat &locale, int currentYear);
    // From(LocaleFormat::user()) with this year, made once.
    static const LocaleFormats &User();
};

// Text as the user typed it (UTF-8) against the type. Numbers may carry blanks around them; an
// integer is a 32-bit signed number; a float uses the locale's decimal separator only (no grouping)
// with an optional exponent; a date-time is a date, a time, or a date followed by a time.
bool IsValidText(std::string_view text, ValidationType type, bool allowEmpty, const LocaleFormats &formats);

bool IsValidIdent(std::string_view text);
std::optional<std::int32_t> ParseInteger(std::string_view text);
std::optional<double> ParseFloat(std::string_view text, const LocaleFormats &formats);
bool IsValidDate(std::string_view text, const LocaleFormats &formats);
bool IsValidTime(std::string_view text, const LocaleFormats &formats);
bool IsValidDateTime(std::string_view text, const LocaleFormats &formats);

// The system colours the edit colours fall back to.
enum class SystemColor { Window, BtnFace, WindowText };

// A colour property: an RGB value (0xRRGGBB), or "default" when unset.
using ColorSetting = std::optional<std::uint32_t>;

// A colour as it is used: the RGB value when set, else the system colour.
struct ResolvedColor {
    ColorSetting rgb;
    SystemColor system = SystemColor::Window;
    bool operator==(const ResolvedColor &) const = default;
};

struct EditColorSet {
    ColorSetting unlock, unlockInvalid, lock, lockInvalid;
    ColorSetting unlockFont, unlockFontInvalid, lockFont, lockFontInvalid;
};

struct EditColorPair {
    ResolvedColor back, font;
    bool operator==(const EditColorPair &) const = default;
};

// Locked: Lock / LockInvalid (default BtnFace); unlocked: Unlock / UnlockInvalid (default Window);
// the matching font colour (default WindowText).
EditColorPair ChooseEditColors(const EditColorSet &colors, bool locked, bool valid);

} // namespace visual
