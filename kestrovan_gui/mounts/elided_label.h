#pragma once

// A one-line label that shortens its text in the middle with "…" when it does not
// fit, so both ends of a path stay readable.

#include <QLabel>

namespace kestrovan {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The whole text; `text()` is what is shown.
    QString fullText() const { return m_fullText; }
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_fullText;
};

}  // namespace kestrovan
