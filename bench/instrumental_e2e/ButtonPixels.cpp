/*
 * Counts the teal pixels in a rectangle of an X screen. The constructor connects and remembers the
 * root window of the display's screen; accentPixels() fetches that part of the root's image and
 * puts its pixels through accent(). A failed connection leaves connection_ null, which
 * accentPixels() and the destructor check.
 */
#include "bench/instrumental_e2e/ButtonPixels.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quorvel::bench {

namespace {

// The accent (122, 163, 158) and its blends with the window: green and blue clearly above red.
// The grey of the button otherwise has equal channels.
bool accent(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The accent itself passes: 163 > 138, 158 > 134, and green and blue differ by 5. A grey such
    // as (128, 128, 128) fails at the first test.
    return green > red + 16 && blue > red + 12 && std::abs(int(green) - int(blue)) < 24;
}

}  // namespace

ButtonPixels::ButtonPixels(const std::string& display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        // xcb_connect returns an object even on failure, and it still has to be released.
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
}

ButtonPixels::~ButtonPixels() {
    if (connection_) xcb_disconnect(connection_);
}

std::optional<int> ButtonPixels::accentPixels(const ScreenRect& rect) const {
    if (!connection_ || rect.width <= 0 || rect.height <= 0) return std::nullopt;
    const auto cookie =
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(rect.x),
                      static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                      static_cast<std::uint16_t>(rect.height), ~0u);
    // xcb allocates the reply with malloc and leaves it to the caller, hence free as the deleter.
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection_, cookie, nullptr), &std::free);
    // 24-bit depth comes as 32 bits a pixel, blue first.
    if (!image || image->depth != 24) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const int length = xcb_get_image_data_length(image.get());
    int count = 0;
    for (int i = 0; i + 3 < length; i += 4)
        if (accent(data[i + 2], data[i + 1], data[i])) ++count;
    return count;
}

}  // namespace quorvel::bench
