/*
 * Turns a window's bounds and maximised flag into settings text and back, and fits a stored or
 * wanted rectangle into the screen's available area. Parse accepts exactly what Format writes
 * whenever width and height are at least 1, and its bounds are what Fit takes as the stored
 * rectangle.
 */
#include "shell/WindowPlacement.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace placement {

std::string Format(const Placement &placement)
{
    const Rect &r = placement.bounds;
    std::string text = std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
                       std::to_string(r.height);
    if (placement.maximized)
        text += ",max";
    return text;
}

std::optional<Placement> Parse(std::string_view text)
{
    std::vector<std::string_view> parts;
    // Splits at every comma, so "" gives one empty part and "1,,2,3" gives an empty second part,
    // which the number check below rejects.
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Four numbers, or four numbers followed by exactly "max"; any other count or fifth part
    // fails.
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == "max"))
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::string_view part = parts[static_cast<std::size_t>(i)];
        // from_chars takes a leading minus but no plus sign or spaces, and the end check rejects
        // trailing text such as "12px".
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), values[i]);
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
    }
    if (values[2] < 1 || values[3] < 1)
        return std::nullopt;
    // Maximised only when the fifth part was present, which the count check has already limited to
    // "max".
    return Placement{Rect{values[0], values[1], values[2], values[3]}, parts.size() == 5};
}

Rect Fit(const std::optional<Rect> &stored, int wantedWidth, int wantedHeight, const Rect &available)
{
    // With no usable area nothing is clamped: the stored rectangle comes back as it is, else the
    // wanted size at the origin.
    if (available.width < 1 || available.height < 1)
        return stored ? *stored : Rect{0, 0, wantedWidth, wantedHeight};
    Rect r;
    if (stored) {
        r = *stored;
    } else {
        r.width = wantedWidth;
        r.height = wantedHeight;
    }
    r.width = std::clamp(r.width, 1, available.width);
    r.height = std::clamp(r.height, 1, available.height);
    if (!stored) {
        // Centring example: available {0,0,1920,1040} and wanted 800x600 give x = 560 and y = 220.
        r.x = available.x + (available.width - r.width) / 2;
        r.y = available.y + (available.height - r.height) / 2;
    }
    // Wholly inside: the right and bottom edges first, then the left and top ones win.
    r.x = std::max(std::min(r.x, available.x + available.width - r.width), available.x);
    // Example: available {0,0,1920,1040} and r {1800,-50,400,300} give x = max(min(1800,1520),0) =
    // 1520 and y = max(min(-50,740),0) = 0.
    r.y = std::max(std::min(r.y, available.y + available.height - r.height), available.y);
    return r;
}

} // namespace placement
