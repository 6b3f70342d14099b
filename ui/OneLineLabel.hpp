#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace quorvel {

// A text on one line that never widens its layout: it takes the width it is given and ends in an
// ellipsis when the text does not fit. Its height follows its font.
class OneLineLabel : public QWidget {
    Q_OBJECT

public:
    explicit OneLineLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // Primary or secondary label colour of the current palette.
    enum class Tone { primary, secondary };
    void setTone(Tone tone);
    QColor effectiveColor() const;
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    Tone tone_ = Tone::primary;
};

}  // namespace quorvel
