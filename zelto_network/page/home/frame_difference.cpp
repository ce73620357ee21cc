/*
 * Compares two images row by row and grows one bounding box around the differences. Where pixels
 * can't be compared, by size, format or a depth under one byte, it returns the whole new image.
 */
#include "page/home/frame_difference.h"

#include <algorithm>
#include <cstring>

QRect changedArea(const QImage& before, const QImage& after) {
    if (before.size() != after.size() || before.format() != after.format()) return after.rect();
    const int bytesPerPixel = after.depth() / 8;
    if (bytesPerPixel <= 0) return after.rect();
    const auto rowBytes = static_cast<std::size_t>(after.width() * bytesPerPixel);
    int top = -1;
    int bottom = -1;
    int left = after.width();
    int right = -1;
    for (int y = 0; y < after.height(); ++y) {
        const uchar* a = before.constScanLine(y);
        const uchar* b = after.constScanLine(y);
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        int first = 0;
        // Each scan stops at the box's present edge, since only pixels outside can widen it. If
        // row 3 differs at 4 and 6 and row 5 at 5, the box stays 4 to 6, giving 3 by 3 pixels.
        while (first < left && std::memcmp(a + first * bytesPerPixel, b + first * bytesPerPixel,
                                           static_cast<std::size_t>(bytesPerPixel)) == 0)
            ++first;
        int last = after.width() - 1;
        while (last > right && std::memcmp(a + last * bytesPerPixel, b + last * bytesPerPixel,
                                           static_cast<std::size_t>(bytesPerPixel)) == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
