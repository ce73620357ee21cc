#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The system's file picker for one picture of a feedback report.
class ImagePicker {
public:
    ImagePicker() = delete;

    // The path of the chosen png, jpg or jpeg file, or an empty text when cancelled.
    static QCoro::Task<QString> pickImage(QWidget* context);
};
