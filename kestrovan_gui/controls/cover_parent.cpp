/*
 * Ties a widget's geometry to its parent's through an event filter on the parent.
 */
#include "controls/cover_parent.h"

#include <QEvent>
#include <QWidget>

namespace kestrovan {

namespace {

class ParentCover : public QObject {
public:
    explicit ParentCover(QWidget* widget) : QObject(widget), m_widget(widget) {
        widget->parentWidget()->installEventFilter(this);
        widget->setGeometry(widget->parentWidget()->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget->parentWidget() && event->type() == QEvent::Resize)
            m_widget->setGeometry(m_widget->parentWidget()->rect());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
};

}  // namespace

// The cover is the widget's child and goes with it. The widget must have a parent already and keep
// it, since the filter is installed once.
void coverParent(QWidget* widget) { new ParentCover(widget); }

}  // namespace kestrovan
