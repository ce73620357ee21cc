#pragma once

#include "widgets/modal_barrier.h"

class QLabel;

// The dimmed layer with a rounded card holding a spinner and an optional text.
class LoadingOverlayView : public ModalBarrier {
    Q_OBJECT
public:
    LoadingOverlayView(QWidget* host, const QString& text, bool showText);

    // The text shown, or empty when the overlay shows the spinner only.
    QString text() const;
    QWidget* card() const { return _card; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _card;
    QLabel* _label = nullptr;
};
