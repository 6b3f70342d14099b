#pragma once

#include <functional>
#include <string>

namespace quorvel {

// A modal alert: a message, an informative text and one button.
struct UpdateAlert {
    std::string message;
    std::string informativeText;
    std::string button;

    friend bool operator==(const UpdateAlert&, const UpdateAlert&) = default;
};

// A found update offered to the user.
struct UpdateOffer {
    std::string version;
    std::string installedVersion;

    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// The dialogs of the update part, on the main thread. The application shows them as message
// boxes; tests answer them without a screen.
class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;

    // Shows a modal alert and returns when it is dismissed.
    virtual void showAlert(const UpdateAlert& alert) = 0;
    // Asks whether to download and install `offer`; `reply(true)` accepts. The reply may come
    // later; it comes at most once.
    virtual void offerUpdate(const UpdateOffer& offer, std::function<void(bool accepted)> reply) = 0;
};

}  // namespace quorvel
