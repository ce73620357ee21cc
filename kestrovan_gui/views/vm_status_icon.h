#pragma once

// An instance's state: an icon and the state text ("running", "delayed shutdown",
// "launching"), the text kept on one line and cut with an ellipsis, its tooltip the
// whole text. The painting is shared with the instances table's cells.

#include "generated/protocol.h"

#include <QWidget>

namespace kestrovan {

class VmStatusIcon : public QWidget {
    Q_OBJECT

public:
    explicit VmStatusIcon(QWidget* parent = nullptr);

    void setStatus(InstanceStatus_Status status, bool launching);
    InstanceStatus_Status status() const { return m_status; }
    bool launching() const { return m_launching; }
    QString text() const;

    // `spin` turns the launching circle (0 to 1 of a turn).
    static void paint(QPainter& painter, const QRect& rect, InstanceStatus_Status status,
                      bool launching, const QFont& font, double spin = 0);

    QSize sizeHint() const override;
    // Whether the launching circle's timer runs: only while launching and shown.
    bool spinning() const { return m_spinTimer != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpin();

    InstanceStatus_Status m_status = InstanceStatus_Status_UNKNOWN;
    bool m_launching = false;
    int m_spinTimer = 0;
    double m_spin = 0;
    void timerEvent(QTimerEvent* event) override;
};

}  // namespace kestrovan
