#pragma once

// The view a flow reports its ending to. A flow that waits keeps its view through a guard
// and asks `land()` before it shows anything: while the view lives it gets the view; once
// the view has gone it gets null, and the ending is noted as dropped (once), never shown on
// whatever window happens to be in front.
//
//     async::ViewGuard<QWidget> view(context, QStringLiteral("area check"));
//     auto checking = check();
//     const Outcome outcome = co_await std::move(checking);
//     QWidget* shown = view.land();
//     if (!shown) co_return;
//     ToastHelper::show(shown, ...);

#include "common/flow_note.h"

#include <QPointer>
#include <QString>

namespace async {

template <class View>
class ViewGuard {
public:
    ViewGuard(View* view, QString what) : m_view(view), m_what(std::move(what)) {}

    // The view, or null when it has gone; the first null notes the dropped ending.
    View* land() {
        if (!m_view && !m_noted) {
            m_noted = true;
            noteFlow(m_what + QStringLiteral(": its view has gone; the ending is dropped"));
        }
        return m_view.data();
    }
    bool gone() const { return m_view.isNull(); }
    // The view without noting anything (to hand on to a step that may itself show).
    View* get() const { return m_view.data(); }

private:
    QPointer<View> m_view;
    QString m_what;
    bool m_noted = false;
};

}  // namespace async
