#pragma once

// What the instrumental button shows on the screen: whether it is drawn in the accent colour, as
// it is while the instrumental is asked for (grey otherwise). Read from the X server's screen
// over the button's rectangle, as the user sees it.

#include <optional>
#include <string>

struct xcb_connection_t;

namespace quorvel::bench {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class ButtonPixels {
public:
    explicit ButtonPixels(const std::string& display);
    ~ButtonPixels();
    ButtonPixels(const ButtonPixels&) = delete;
    ButtonPixels& operator=(const ButtonPixels&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // Pixels of the accent's teal in `rect`; none when the screen could not be read.
    std::optional<int> accentPixels(const ScreenRect& rect) const;

private:
    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
};

}  // namespace quorvel::bench
