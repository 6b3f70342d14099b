#pragma once

#include "app/update/UpdatePrompts.hpp"

namespace quorvel {

// The update dialogs as Qt message boxes over the active window.
class MessageBoxUpdatePrompts : public UpdatePrompts {
public:
    static constexpr const char* offerMessage = "Доступна новая версия Quorvel";
    static constexpr const char* offerInformativeText =
        "Версия %1 (установлена %2). Загрузить её? Установка и перезапуск — только когда музыка на паузе.";
    static constexpr const char* acceptButton = "Загрузить";
    static constexpr const char* declineButton = "Не сейчас";

    // Application-modal: returns when the alert is dismissed.
    void showAlert(const UpdateAlert& alert) override;
    // Does not wait: the reply comes when the box closes (closing it any way but the accept
    // button declines).
    void offerUpdate(const UpdateOffer& offer, std::function<void(bool accepted)> reply) override;
};

}  // namespace quorvel
