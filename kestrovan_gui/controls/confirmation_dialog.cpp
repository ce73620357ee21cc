/*
 * Builds a window-modal question around a body widget given by the caller, and ties the dimming of
 * the owner window to its own visibility. The constructor lays out title, body and buttons once;
 * the show event makes the barrier and centres the dialog, and the hide event removes the barrier,
 * so the next showing makes a new one.
 */
#include "controls/confirmation_dialog.h"

#include "controls/divider.h"
#include "controls/modal_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrovan {

ConfirmationDialog::ConfirmationDialog(const ConfirmationTexts& texts, QWidget* body,
                                       std::function<void()> onAction,
                                       std::function<void()> onInaction, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_title(texts.title) {
    setObjectName(QStringLiteral("confirmation-dialog"));
    // Named for the task bar and screen readers; no caption shows it.
    setWindowTitle(texts.title);
    setWindowModality(Qt::WindowModal);
    // A type selector, so that it holds for the dialogs built on this one whatever their names.
    setStyleSheet(QStringLiteral("kestrovan--ConfirmationDialog { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 20);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(texts.title, this);
    title->setObjectName(QStringLiteral("confirmation-title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("confirmation-close"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    column->addSpacing(12);
    column->addWidget(divider(this));
    column->addSpacing(8);
    // The dialog takes the body over and deletes it with itself; the body must not be null.
    body->setParent(this);
    body->setFixedWidth(texts.width);
    column->addWidget(body);
    column->addSpacing(8);
    column->addWidget(divider(this));
    column->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_action = new QPushButton(texts.actionText, this);
    m_action->setObjectName(QStringLiteral("confirmation-action"));
    m_action->setProperty("role", QStringLiteral("danger"));
    // An empty handler is allowed and makes the button do nothing; calling an empty std::function
    // would throw.
    connect(m_action, &QPushButton::clicked, this, [onAction = std::move(onAction)] {
        if (onAction) onAction();
    });
    m_inaction = new QPushButton(texts.inactionText, this);
    m_inaction->setObjectName(QStringLiteral("confirmation-inaction"));
    m_inaction->setProperty("role", QStringLiteral("bordered"));
    connect(m_inaction, &QPushButton::clicked, this, [onInaction = std::move(onInaction)] {
        if (onInaction) onInaction();
    });
    buttons->addWidget(m_action);
    buttons->addWidget(m_inaction);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

void ConfirmationDialog::showEvent(QShowEvent* event) {
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        // An existing barrier is kept, so a second show event does not stack another and darken
        // the window further.
        if (!m_barrier) m_barrier = new ModalBarrier(owner);
        // The size must be settled before centring: for an owner centred at (500, 400) and a
        // dialog of 400 by 200, whose own centre is (199, 99), the corner goes to (301, 301).
        adjustSize();
        move(owner->geometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void ConfirmationDialog::hideEvent(QHideEvent* event) {
    // The barrier is a child of the owner window; if that has deleted it already, the QPointer is
    // null and this does nothing.
    delete m_barrier;
    QDialog::hideEvent(event);
}

}  // namespace kestrovan
