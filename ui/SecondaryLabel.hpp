#pragma once

#include <QLabel>

namespace quorvel {

// A text in the secondary label colour: the text colour of the palette the label inherits, at
// half strength. It takes the colour again whenever that palette changes (a change of
// appearance); a colour set once would stay that of the scheme the label was made in.
class SecondaryLabel : public QLabel {
    Q_OBJECT

public:
    explicit SecondaryLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void showTone();
};

}  // namespace quorvel
