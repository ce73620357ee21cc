#pragma once

// The page of one instance ("vm-<name>"): the header, and under it either the shell
// tabs (kept alive while hidden, so open shells survive a visit to the details) or
// the details, built afresh each time they are shown: the General section, then
// Resources, Bridged network and Mounts, each locked while another section of the page
// is being edited.

#include "providers.h"
#include "shells/terminal_tabs.h"
#include "vm_details/vm_details_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace kestrovan {

class BridgedDetails;
class GeneralDetails;
class MountDetails;
class ResourcesDetails;
class VmDetailsHeader;

// The details side: a scrolling column of the page's sections.
class VmDetails : public QWidget {
    Q_OBJECT

public:
    VmDetails(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    GeneralDetails* general() const { return m_general; }
    ResourcesDetails* resources() const { return m_resources; }
    BridgedDetails* bridged() const { return m_bridged; }
    MountDetails* mounts() const { return m_mounts; }

private:
    GeneralDetails* m_general = nullptr;
    ResourcesDetails* m_resources = nullptr;
    BridgedDetails* m_bridged = nullptr;
    MountDetails* m_mounts = nullptr;
};

class VmDetailsScreen : public QWidget {
    Q_OBJECT

public:
    VmDetailsScreen(ProviderContainer& container, const QString& name, QWidget* parent = nullptr);

    VmDetailsHeader* header() const { return m_header; }
    // The shell tabs, built with the page so that the first tab's session starts at once.
    TerminalTabs* shells() const { return m_shells; }
    // The details while they are shown, else nothing.
    VmDetails* details() const { return m_details; }

private:
    void showLocation();

    ProviderContainer& m_container;
    QString m_name;
    std::shared_ptr<LocationCell> m_location;
    VmDetailsHeader* m_header = nullptr;
    QStackedLayout* m_stack = nullptr;
    TerminalTabs* m_shells = nullptr;
    QPointer<VmDetails> m_details;
};

}  // namespace kestrovan
