#pragma once

#include <QLabel>

// A one-line link of the update panels: underlined, in the accent colour, with a hand
// cursor; a left click emits `clicked`.
class UpdateLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit UpdateLinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
