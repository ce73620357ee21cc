#pragma once

// The settings page ("settings"): the title, then a scrolling column 800 pixels wide
// with the General, Usage and Virtualization sections between dividers. Each control
// shows its store's value and writes to it at once; the page keeps nothing else, and
// the window builds it afresh for every visit.

#include "providers.h"

#include <QWidget>

namespace kestrovan {

class GeneralSettings;
class UsageSettings;
class VirtualizationSettings;

class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    explicit SettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    GeneralSettings* general() const { return m_general; }
    UsageSettings* usage() const { return m_usage; }
    VirtualizationSettings* virtualization() const { return m_virtualization; }

private:
    GeneralSettings* m_general = nullptr;
    UsageSettings* m_usage = nullptr;
    VirtualizationSettings* m_virtualization = nullptr;
};

}  // namespace kestrovan
