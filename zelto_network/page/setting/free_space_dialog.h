#pragma once

#include "l10n/app_locale.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;
class SetStoragePageState;

// The free-up dialog: how many GB to release, at most the used size. Modal; its confirm
// button closes it, then runs `onConfirm` whatever the field holds; its cancel button
// clears the field.
class FreeSpaceDialog {
public:
    FreeSpaceDialog() = delete;

    static constexpr int kWidth = 360;
    // 387 in Chinese, 365 in any other language.
    static int heightFor(const AppLocale& locale);

    static QCoro::Task<> show(QWidget* context, SetStoragePageState& state,
                              std::function<void()> onConfirm);

    // The message: the used size (GB) in place of the text's " * ".
    static QString usedSpaceText(double folderSize);

    // The field keeps digits only and no leading zeros, so a lone 0 cannot be typed.
    static QString filterInput(const QString& typed);
    // A value above the used size empties the field with a warning.
    static void handleInputChange(QWidget* context, SetStoragePageState& state);
};
