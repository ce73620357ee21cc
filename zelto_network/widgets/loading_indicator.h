#pragma once

#include <QPointer>
#include <QString>

class LoadingOverlayView;
class QWidget;

// The full-window busy overlay of one long operation. Each operation makes its own
// indicator; overlays of different operations stack, and each hides only its own.
// The indicator hides its overlay when it goes away, so an operation that ends on any
// path, failures included, never leaves its overlay behind.
class LoadingIndicator {
public:
    LoadingIndicator() = default;
    ~LoadingIndicator();
    LoadingIndicator(const LoadingIndicator&) = delete;
    LoadingIndicator& operator=(const LoadingIndicator&) = delete;

    // Shows the overlay over the window of `context`. The text "loading" shows the
    // translation of that key; any other text shows as given. Does nothing while this
    // indicator already shows (its first text stays). False when there is no window.
    bool show(QWidget* context, const QString& message = QStringLiteral("loading"),
              bool showText = true);
    // Removes this indicator's overlay when it shows.
    void hide();
    // `show` over the navigator's page; nothing when the application has no page yet.
    bool showWithGet(const QString& message);

    bool isShowing() const { return _isShowing; }
    LoadingOverlayView* overlay() const;

private:
    QPointer<LoadingOverlayView> _overlayEntry;
    bool _isShowing = false;
};
