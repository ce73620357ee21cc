#pragma once

// The settings page's banner of a newer VM manager: the product logo on an orange
// square, "Kestrovan <version> is available" and "Upgrade now", which opens the
// install page.

#include "generated/protocol.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace kestrovan {

class UpdateAvailable : public QWidget {
    Q_OBJECT

public:
    explicit UpdateAvailable(const UpdateInfo& info, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* upgradeButton() const { return m_upgrade; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_upgrade = nullptr;
};

}  // namespace kestrovan
