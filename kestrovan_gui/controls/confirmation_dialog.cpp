#include "controls/confirmation_dialog.h"

#include "shell/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrovan {

namespace {

// The layer over the window: black at 54 %.
const QColor kBarrier(0, 0, 0, 138);

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #D9D9D9;"));
    return line;
}

bool takesTabFocus(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(widget->window()) &&
           widget->isEnabled();
}

}  // namespace

ConfirmationDialog::ConfirmationDialog(const ConfirmationTexts& texts, QWidget* body,
                                       std::function<void()> onAction,
                                       std::function<void()> onInaction, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr), m_title(texts.title) {
    setObjectName(QStringLiteral("confirmation-dialog"));
    // A part of the window, without a frame of the desktop's.
    if (parentWidget()) {
        setWindowFlags(Qt::Widget);
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
    } else {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    }
    setWindowTitle(texts.title);
    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("confirmation-card"));
    m_card->setStyleSheet(QStringLiteral("#confirmation-card { background: white; }"));
    // Holds the focus while the dialog opens: Escape closes it, and Enter presses nothing
    // until the user picks a button.
    m_card->setFocusPolicy(Qt::ClickFocus);
    centre->addWidget(m_card, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 16, 24, 20);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(texts.title, m_card);
    title->setObjectName(QStringLiteral("confirmation-title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    auto* close = new QToolButton(m_card);
    close->setObjectName(QStringLiteral("confirmation-close"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    column->addSpacing(12);
    column->addWidget(divider(m_card));
    column->addSpacing(8);
    body->setParent(m_card);
    body->setFixedWidth(texts.width);
    column->addWidget(body);
    column->addSpacing(8);
    column->addWidget(divider(m_card));
    column->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_action = new QPushButton(texts.actionText, m_card);
    m_action->setObjectName(QStringLiteral("confirmation-action"));
    m_action->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 0; "
            "padding: 8px 18px; }")
            .arg(kThemeRed.name()));
    connect(m_action, &QPushButton::clicked, this, [onAction = std::move(onAction)] {
        if (onAction) onAction();
    });
    m_inaction = new QPushButton(texts.inactionText, m_card);
    m_inaction->setObjectName(QStringLiteral("confirmation-inaction"));
    m_inaction->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: black; border: 1px solid #333333; "
                       "border-radius: 0; padding: 8px 18px; }"));
    connect(m_inaction, &QPushButton::clicked, this, [onInaction = std::move(onInaction)] {
        if (onInaction) onInaction();
    });
    buttons->addWidget(m_action);
    buttons->addWidget(m_inaction);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

void ConfirmationDialog::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (!visible || isWindow()) return;
    raise();
    // Keys go to the card, not to the page under it.
    if (!isAncestorOf(QApplication::focusWidget())) m_card->setFocus(Qt::PopupFocusReason);
}

bool ConfirmationDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QDialog::eventFilter(watched, event);
}

bool ConfirmationDialog::focusNextPrevChild(bool next) {
    if (isWindow()) return QDialog::focusNextPrevChild(next);
    // The window's focus chain, walked only through the card's own controls.
    QWidget* start = QApplication::focusWidget();
    if (!isAncestorOf(start)) start = this;
    QWidget* candidate = start;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate != this && isAncestorOf(candidate) && takesTabFocus(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate != start);
    return false;
}

void ConfirmationDialog::paintEvent(QPaintEvent*) {
    if (isWindow()) return;
    QPainter(this).fillRect(rect(), kBarrier);
}

}  // namespace kestrovan
