/*
 * Locks a section of the page while an edit it is not usable for is active. Each change of the
 * active edit cell runs refresh, which dims the section, shows a cover against the pointer and
 * installs an application-wide event filter against the keyboard. The filter turns away keys and
 * hands arriving focus to a control outside the section.
 */
#include "vm_details/disable_section.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace kestrovan {

DisableSection::DisableSection(std::shared_ptr<ActiveEditPageCell> activeEdit,
                               std::set<ActiveEditPage> usableFor, QWidget* section,
                               QWidget* parent)
    : QWidget(parent),
      m_activeEdit(std::move(activeEdit)),
      m_usableFor(std::move(usableFor)),
      m_section(section) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section);
    // A cover over the section that takes every pointer event while it is locked.
    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("disable-section-cover"));
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    connect(m_activeEdit.get(), &CellBase::changed, this, &DisableSection::refresh);
    // Must come last: refresh uses both the cover and the effect.
    refresh();
}

DisableSection::~DisableSection() { qApp->removeEventFilter(this); }

bool DisableSection::usable() const {
    const ActiveEditPage active = m_activeEdit->get();
    return active == ActiveEditPage::None || m_usableFor.count(active) > 0;
}

void DisableSection::refresh() {
    const bool on = usable();
    // The cast relies on the opacity effect set in the constructor staying this widget's only
    // graphics effect.
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(on ? 1.0 : 0.5);
    m_cover->setVisible(!on);
    m_cover->raise();
    // The keyboard is kept out as the pointer is: while locked the section's controls keep
    // their look but take no focus, so no key reaches them. The filter watches the whole
    // application only then, and so also covers controls the section builds meanwhile.
    qApp->removeEventFilter(this);
    if (on) return;
    qApp->installEventFilter(this);
    // Focus that was already inside brings no new FocusIn for the filter to catch, so it is
    // dropped here.
    if (inside(QApplication::focusWidget())) QApplication::focusWidget()->clearFocus();
}

// True for widgets below the section in the same window, not for the section itself; null gives
// false.
bool DisableSection::inside(const QObject* object) const {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && m_section->isAncestorOf(widget);
}

bool DisableSection::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            if (inside(watched)) {
                // The widget already holds the focus when FocusIn arrives, so swallowing the event
                // is not enough and the focus must be moved. Only Backtab searches backwards.
                passFocusOn(static_cast<QWidget*>(watched),
                            static_cast<QFocusEvent*>(event)->reason() != Qt::BacktabFocusReason);
                return true;
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (inside(watched)) return true;
            break;
        default:
            break;
    }
    return false;
}

void DisableSection::passFocusOn(QWidget* from, bool forward) {
    for (QWidget* next = from;;) {
        next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        // The focus chain is a ring, so coming back to the start means that no other widget can
        // take the focus.
        if (next == from) break;
        if (inside(next) || next == m_section) continue;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            next->isVisibleTo(next->window()) && next->window() == from->window()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
    from->clearFocus();
}

void DisableSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cover is in no layout and has to follow the size by hand.
    m_cover->setGeometry(rect());
}

}  // namespace kestrovan
