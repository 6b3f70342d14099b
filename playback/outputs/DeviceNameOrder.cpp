#include "playback/outputs/DeviceNameOrder.hpp"

#include <QString>

namespace quorvel::DeviceNameOrder {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Compares the digit runs starting at i and j by value; advances both past their runs.
int compareNumber(const QString& a, qsizetype& i, const QString& b, qsizetype& j) {
    while (i < a.size() && a[i] == u'0' && i + 1 < a.size() && isDigit(a[i + 1])) ++i;
    while (j < b.size() && b[j] == u'0' && j + 1 < b.size() && isDigit(b[j + 1])) ++j;
    qsizetype endA = i;
    while (endA < a.size() && isDigit(a[endA])) ++endA;
    qsizetype endB = j;
    while (endB < b.size() && isDigit(b[endB])) ++endB;
    // Without leading zeros the longer run is the larger number; equal lengths compare digit by digit.
    int result = 0;
    if (endA - i != endB - j) {
        result = endA - i < endB - j ? -1 : 1;
    } else {
        for (qsizetype k = 0; k < endA - i && result == 0; ++k) {
            if (a[i + k] != b[j + k]) result = a[i + k] < b[j + k] ? -1 : 1;
        }
    }
    i = endA;
    j = endB;
    return result;
}

}  // namespace

int compare(std::string_view rawA, std::string_view rawB) {
    const QString a = QString::fromUtf8(rawA.data(), static_cast<qsizetype>(rawA.size())).toCaseFolded();
    const QString b = QString::fromUtf8(rawB.data(), static_cast<qsizetype>(rawB.size())).toCaseFolded();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (int order = compareNumber(a, i, b, j); order != 0) return order;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace quorvel::DeviceNameOrder
