#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The open panel of an import, as the model asks for it.
struct OpenPanelRequest {
    std::string title;
    // The confirm button's text.
    std::string prompt;
    bool allowsMultipleSelection = true;
    bool canChooseFiles = true;
    bool canChooseDirectories = true;
    // The kinds of files offered, as MIME type names in order; "audio/*" stands for every audio type.
    std::vector<std::string> allowedContentTypes;
};

// The warning alert shown before the playing song is removed.
struct RemovalAlert {
    std::string message;
    std::string informativeText;
    // The first button is the default one and also answers Escape and Return.
    std::string cancelButton;
    // The second button is marked destructive and has no key of its own.
    std::string confirmButton;
};

// Which button closed the removal alert; the numbers are the buttons' response codes.
enum class RemovalAnswer { cancel = 1000, removeAndStop = 1001 };

// The dialogs the model puts up. The windows implement them; tests answer them without a screen.
// Every call is made on the main thread, and every `done` is called exactly once.
class ModelDialogs {
public:
    using ChosenFiles = std::optional<std::vector<std::filesystem::path>>;

    virtual ~ModelDialogs() = default;

    // Shows the open panel application-modal. `done` gets the chosen files and folders in the
    // panel's order, or none when it was closed any other way than by its confirm button; it runs
    // on the main thread, possibly before chooseFiles returns.
    virtual void chooseFiles(const OpenPanelRequest& request, std::function<void(ChosenFiles)> done) = 0;

    // Shows the alert window-modal on the active window, or application-modal when there is no such
    // window or it already shows a modal dialog. `done` gets the answer, on any thread, possibly
    // before confirmRemoval returns.
    virtual void confirmRemoval(const RemovalAlert& alert, std::function<void(RemovalAnswer)> done) = 0;
};

}  // namespace quorvel
