#pragma once

// Used over total: a thin bar filled to the ratio (orange from 0.8, blue below, on a
// pale blue track) with the text "1.5GiB / 4.0GiB" under it, or "-" when nothing is used.

#include <QWidget>

namespace kestrovan {

class MemoryUsage : public QWidget {
    Q_OBJECT

public:
    explicit MemoryUsage(QWidget* parent = nullptr);

    void setUsage(const QString& used, const QString& total);
    QString text() const;
    double ratio() const;

    static void paint(QPainter& painter, const QRect& rect, const QString& used,
                      const QString& total, const QFont& font);

    QSize sizeHint() const override { return {100, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_used;
    QString m_total;
};

}  // namespace kestrovan
