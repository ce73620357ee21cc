#pragma once

// The sidebar at the left of the window: the header with the pin button, the pages,
// one entry per instance, Help and Settings. It is 60 pixels wide, or 240 when
// expanded; the pointer resting on it for 200 ms expands it unless it is pinned.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class ClockTimer;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class QVBoxLayout;

namespace kestrovan {

class ProviderContainer;
class SidebarState;

inline constexpr int kSidebarNarrowWidth = 60;
inline constexpr int kSidebarWideWidth = 240;

// One row of the sidebar: icon, label while expanded (fading in and out), badge,
// selection mark.
class SidebarEntry : public QAbstractButton {
    Q_OBJECT

public:
    SidebarEntry(QString label, QString iconPath, QWidget* parent = nullptr);

    void setBadge(std::optional<QString> badge);
    const std::optional<QString>& badge() const { return m_badge; }
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    void setExpanded(bool expanded);
    // How much of the label shows: 0 while collapsed, 1 while expanded, between while
    // it fades.
    void setLabelOpacity(qreal opacity);
    qreal labelOpacity() const { return m_labelOpacity; }
    // An instance's row: the shell icon in the icon column while it has running shells.
    void setShellMark(bool shown);
    bool shellMark() const { return m_shellMark; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconPath;
    std::optional<QString> m_badge;
    bool m_selected = false;
    bool m_expanded = false;
    qreal m_labelOpacity = 0;
    bool m_shellMark = false;
};

class SideBar : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHoverDelay{200};
    // The width and the fade of the names and labels.
    static constexpr std::chrono::milliseconds kAnimationDuration{200};

    SideBar(SidebarState& state, ProviderContainer& providers, QWidget* parent = nullptr);
    ~SideBar() override;

    // The entry of a page key ("catalogue", "vms", "help", "settings", "vm-<name>").
    SidebarEntry* entry(const QString& key) const;
    // The maker's and product's names beside the logo.
    QWidget* title() const { return m_title; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildInstances();
    void refreshSelection();
    void expandedChanged(bool expanded);
    void setLabelOpacity(qreal opacity);

    SidebarState& m_state;
    ProviderContainer& m_providers;
    std::unique_ptr<ClockTimer> m_hoverTimer;
    QVariantAnimation* m_widthAnimation = nullptr;
    QVariantAnimation* m_labelFade = nullptr;
    QGraphicsOpacityEffect* m_titleOpacity = nullptr;
    QWidget* m_title = nullptr;
    QAbstractButton* m_pin = nullptr;
    SidebarEntry* m_catalogue = nullptr;
    SidebarEntry* m_instances = nullptr;
    SidebarEntry* m_help = nullptr;
    SidebarEntry* m_settings = nullptr;
    QWidget* m_instanceList = nullptr;
    QVBoxLayout* m_instanceLayout = nullptr;
    // The running-shell count of each listed instance.
    std::map<QString, std::shared_ptr<QObject>> m_runningShells;
};

}  // namespace kestrovan
