#pragma once

// The shells view of an instance page: a 35-pixel strip of shell tabs ("Shell N",
// 190 pixels wide, a close button each, an add button after them; dragged with the
// pointer to a new place) and, below it, the terminal of every tab, kept built one above
// the other with only the selected one shown.

#include "providers.h"
#include "shells/shell_ids.h"

#include <QWidget>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QStackedLayout;

namespace kestrovan {

class VmTerminal;

// One tab of the strip: the guest-OS logo square, the title and a close button. The
// selected tab is lighter and underlined in orange.
class Tab : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 190;

    explicit Tab(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    const QString& title() const { return m_title; }
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    QAbstractButton* closeButton() const { return m_close; }

Q_SIGNALS:
    // The drag starts at once on press; `dropped` carries the pointer's place.
    void dragStarted();
    void dragMoved(QPoint globalPosition);
    void dropped(QPoint globalPosition);
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    bool m_selected = false;
    bool m_dragging = false;
    QAbstractButton* m_close = nullptr;
};

class TerminalTabs : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStripHeight = 35;

    TerminalTabs(ProviderContainer& container, QString vmName, QWidget* parent = nullptr);
    ~TerminalTabs() override;

    const std::shared_ptr<ShellIdsNotifier>& shellIds() const { return m_ids; }
    const std::vector<Tab*>& tabs() const { return m_tabs; }
    QAbstractButton* addButton() const { return m_add; }
    // The terminal of a tab in strip order; the selected tab's terminal.
    VmTerminal* terminal(int index) const;
    VmTerminal* currentTerminal() const;
    // The orange mark where a dragged tab would land; shown only while a drag is on.
    QWidget* dropMark() const { return m_dropMark; }

private:
    void showIds();
    // The index `reorder` takes for a drop at `globalPosition` of the tab at `from`.
    int dropIndex(int from, QPoint globalPosition) const;

    ProviderContainer& m_container;
    const QString m_vmName;
    std::shared_ptr<ShellIdsNotifier> m_ids;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_tabRow = nullptr;
    QAbstractButton* m_add = nullptr;
    QWidget* m_dropMark = nullptr;
    std::vector<Tab*> m_tabs;
    QStackedLayout* m_terminals = nullptr;
    std::map<quint64, VmTerminal*> m_built;
};

}  // namespace kestrovan
