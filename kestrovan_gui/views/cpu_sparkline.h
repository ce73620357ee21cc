#pragma once

// The CPU history of one instance as a line over a filled area (x: the 50 samples,
// oldest first; y: 0 to 110 percent), without axes, grid or dots. It holds the
// instance's history while it is shown.

#include "providers.h"
#include "views/cpu_usages.h"

#include <QWidget>

#include <memory>

namespace kestrovan {

class CpuSparkline : public QWidget {
    Q_OBJECT

public:
    CpuSparkline(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    const QVector<double>& samples() const { return m_usages->get(); }

    static void paint(QPainter& painter, const QRectF& rect, const QVector<double>& samples);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<CpuUsagesCell> m_usages;
};

}  // namespace kestrovan
