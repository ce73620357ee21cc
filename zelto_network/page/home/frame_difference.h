#pragma once

#include <QImage>
#include <QRect>

// The smallest rectangle, in pixels, that holds every pixel in which two images of one
// size and format differ; empty when they are equal. An animation repaints only this
// part of its next frame, so that a small moving part costs a small repaint.
QRect changedArea(const QImage& before, const QImage& after);
