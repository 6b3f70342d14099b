#include "app/MainContent.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvel {

QWidget* makeMainContent(AppModel&, AudioPlayer&, std::function<void()>) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(new QLabel(QStringLiteral("Quorvel")), 0, Qt::AlignCenter);
    return content;
}

}  // namespace quorvel
