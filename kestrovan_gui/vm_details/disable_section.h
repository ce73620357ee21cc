#pragma once

// A section of the instance page that is dimmed to half opacity and ignores the
// pointer and the keyboard while another section of the page is being edited.

#include "vm_details/vm_details_state.h"

#include <QWidget>

#include <memory>
#include <set>

namespace kestrovan {

class DisableSection : public QWidget {
    Q_OBJECT

public:
    DisableSection(std::shared_ptr<ActiveEditPageCell> activeEdit,
                   std::set<ActiveEditPage> usableFor, QWidget* section, QWidget* parent = nullptr);
    ~DisableSection() override;

    bool usable() const;
    QWidget* section() const { return m_section; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    bool inside(const QObject* object) const;
    // Focus that lands in the locked section moves to the next control outside it.
    void passFocusOn(QWidget* from, bool forward);

    std::shared_ptr<ActiveEditPageCell> m_activeEdit;
    std::set<ActiveEditPage> m_usableFor;
    QWidget* m_section = nullptr;
    QWidget* m_cover = nullptr;
};

}  // namespace kestrovan
