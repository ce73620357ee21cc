#pragma once

// The terminal area of one shell tab: while its session runs, the terminal view of the
// session's model 4 pixels inside the panel; otherwise a panel in the terminal's colour
// with the shell icon and the outlined "Open shell" button, enabled only while the
// instance is RUNNING. Holding the tab's TerminalNotifier keeps its session alive.

#include "providers.h"
#include "shells/shell_ids.h"
#include "terminal/terminal_view.h"
#include "vm_providers.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QStackedLayout;

namespace kestrovan {

class TerminalNotifier;

class VmTerminal : public QWidget {
    Q_OBJECT

public:
    VmTerminal(ProviderContainer& container, QString vmName, ShellId shellId, bool selected,
               QWidget* parent = nullptr);
    ~VmTerminal() override;

    const ShellId& shellId() const { return m_shellId; }
    void setSelected(bool selected);
    const std::shared_ptr<TerminalNotifier>& notifier() const { return m_notifier; }
    // The terminal while a session runs, else none.
    TerminalView* view() const { return m_view; }
    QAbstractButton* openButton() const { return m_open; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showState();
    void focusTerminal();

    const QString m_vmName;
    const ShellId m_shellId;
    bool m_selected;
    std::shared_ptr<VmInfoCell> m_info;
    std::shared_ptr<TerminalNotifier> m_notifier;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_placeholder = nullptr;
    QAbstractButton* m_open = nullptr;
    QPointer<TerminalView> m_view;
};

}  // namespace kestrovan
