#include "ui/AlertText.hpp"

#include <QFontMetrics>
#include <algorithm>

namespace quorvel::AlertText {

namespace {

constexpr QChar openQuote = QChar(0x00AB);
constexpr QChar closeQuote = QChar(0x00BB);

// `piece` cut in the middle when it is wider than `width`.
QString fitted(const QString& piece, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(piece) <= width) return piece;
    return metrics.elidedText(piece, Qt::ElideMiddle, width);
}

// Every run of characters without white space in `text`, fitted to `width`.
QString withRunsFitted(const QString& text, const QFontMetrics& metrics, int width) {
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        const bool space = text.at(start).isSpace();
        while (end < text.size() && text.at(end).isSpace() == space) ++end;
        const QString run = text.mid(start, end - start);
        result += space ? run : fitted(run, metrics, width);
        start = end;
    }
    return result;
}

}  // namespace

int nameWidth(const QFontMetrics& metrics) { return 40 * metrics.averageCharWidth(); }

QString elided(const QString& text, const QFontMetrics& metrics, int width) {
    QString result;
    result.reserve(std::min<qsizetype>(text.size(), 4096));
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(openQuote, at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(closeQuote, open + 1);
        if (close < 0) {
            result += withRunsFitted(text.mid(at), metrics, width);
            break;
        }
        result += withRunsFitted(text.mid(at, open + 1 - at), metrics, width);
        // A name is cut as a whole, spaces and all.
        result += fitted(text.mid(open + 1, close - open - 1), metrics, width);
        at = close;
    }
    return result;
}

}  // namespace quorvel::AlertText
