// Where the main window and the viewer window open: the place and size they had when they were
// last closed (kept in the settings store), fitted into the screen's available area, so a window
// never opens larger than the screen or off it. Without a stored place a window takes the size it
// wants, no larger than the area, centred in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace placement {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect &) const = default;
};

struct Placement {
    Rect bounds;
    bool maximized = false;
    bool operator==(const Placement &) const = default;
};

// "x,y,width,height", then ",max" for a maximised window.
std::string Format(const Placement &placement);
// nullopt for anything else, and for a width or height below 1.
std::optional<Placement> Parse(std::string_view text);

// The bounds a window opens with. stored: moved and shrunk into available; without it, the wanted
// size (shrunk to the area) centred in it. An empty available area changes nothing.
Rect Fit(const std::optional<Rect> &stored, int wantedWidth, int wantedHeight, const Rect &available);

} // namespace placement
