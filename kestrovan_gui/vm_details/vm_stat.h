#pragma once

// A labelled figure of the instance page: a small bold label above a child view, in
// a box of a fixed size that grows with the text scale.

#include <QWidget>

class QLabel;

namespace kestrovan {

class VmStat : public QWidget {
    Q_OBJECT

public:
    VmStat(const QString& label, QWidget* child, int width, int height, QWidget* parent = nullptr);

    QString label() const;
    QWidget* child() const { return m_child; }
    // How much larger than the layout's base the application's text is drawn.
    static double textScale();

private:
    QLabel* m_label = nullptr;
    QWidget* m_child = nullptr;
};

}  // namespace kestrovan
