#pragma once

// The column chooser: a bordered "Columns" button whose menu lists every column after
// the first two with a checkbox; toggling one shows or hides that column and leaves
// the menu open.

#include "providers.h"

#include <QToolButton>

class QCheckBox;
class QMenu;

namespace kestrovan {

class HeaderSelection : public QToolButton {
    Q_OBJECT

public:
    explicit HeaderSelection(ProviderContainer& container, QWidget* parent = nullptr);

    QMenu* chooserMenu() const { return m_menu; }
    // The entry of a column, none for the first two.
    QCheckBox* entry(const QString& column) const;

private:
    void refresh();

    ProviderContainer& m_container;
    QMenu* m_menu = nullptr;
    QList<QCheckBox*> m_entries;
};

}  // namespace kestrovan
