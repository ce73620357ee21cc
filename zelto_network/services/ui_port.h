#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// What the service layer asks of the screens, which live in the layer above it. The
// application installs its implementation in the registry at start-up; where none is
// installed (no screens), nothing is shown and every question is answered "no".
class UiPort {
public:
    virtual ~UiPort() = default;

    // A question in the warning message dialog; all four texts are translation keys.
    struct Question {
        QString titleKey;
        QString messageKey;
        QString confirmKey;
        QString cancelKey;
    };
    // True when the user confirmed.
    virtual QCoro::Task<bool> confirm(Question question) = 0;

    // Shows the full-window busy overlay with `text`; the result hides it again.
    virtual std::function<void()> showOverlay(const QString& text) = 0;
};

// The installed port's answer, or "no" when there is none.
QCoro::Task<bool> askUser(UiPort::Question question);
// The installed port's overlay, or nothing shown when there is none.
std::function<void()> showBusyOverlay(const QString& text);
