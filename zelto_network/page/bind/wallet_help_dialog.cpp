/*
 * Lays a help panel over a window and removes it again after a click outside, on the cross or on
 * the link. open() is the only way in, as the constructor is private, and callers need not delete
 * the result: the dialog disposes of itself. The link's callback is moved through to the handler
 * that runs it.
 */
#include "page/bind/wallet_help_dialog.h"

#include "l10n/translation.h"
#include "page/bind/bind_widgets.h"
#include "styles/app_colors.h"
#include "styles/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/close_cross_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

WalletHelpDialog* WalletHelpDialog::open(QWidget* context, const Texts& texts,
                                         std::function<void()> onLink) {
    // A null context falls back to the navigator's. If that is null too, nothing opens and the
    // callback is dropped.
    QWidget* anchor = context ? context : navigatorContext();
    if (!anchor) return nullptr;
    auto* dialog = new WalletHelpDialog(anchor->window(), texts, std::move(onLink));
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    return dialog;
}

WalletHelpDialog::WalletHelpDialog(QWidget* host, const Texts& texts, std::function<void()> onLink)
    : ModalBarrier(host, QColor(0, 0, 0, 150)), _panel(new QWidget(this)) {
    AppTheme::makeDarkPanel(_panel, QStringLiteral("walletHelpPanel"));
    _panel->setFixedSize(kWidth, kHeight);

    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(24, 18, 18, 24);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->addWidget(bind_widgets::label(l10n::text(texts.titleKey), 16, 700), 1);
    auto* cross = new CloseCrossButton(16, 4, Qt::white);
    cross->setCursor(Qt::PointingHandCursor);
    _close = cross;
    header->addWidget(cross, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(16);
    QLabel* body = bind_widgets::label(l10n::text(texts.bodyKey), 13);
    body->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.8);"));
    column->addWidget(body);
    column->addSpacing(12);
    // The tip and its link are one paragraph, wrapped together; the link stays whole.
    const QString linkText = l10n::text(texts.linkKey)
                                 .toHtmlEscaped()
                                 .replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    // The link text was escaped before its spaces became "&nbsp;"; the other way round the
    // ampersand would be escaped and show as text. Thus "View it" becomes "View&nbsp;it".
    _tip = bind_widgets::label(
        QString(l10n::text(texts.tipKey) + l10n::text(QStringLiteral(" "))).toHtmlEscaped() +
            QStringLiteral("<a href=\"open\" style=\"color:%1;\">%2</a>")
                .arg(AppColors::accent.name(), linkText),
        13);
    _tip->setTextFormat(Qt::RichText);
    _tip->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.8);"));
    _tip->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    column->addWidget(_tip);
    column->addStretch();

    connect(cross, &QAbstractButton::clicked, this, &WalletHelpDialog::close);
    // The dialog is hidden first, so the callback acts on an uncovered window. Deletion is
    // deferred, which keeps the captured callback alive while it runs.
    connect(_tip, &QLabel::linkActivated, this, [this, onLink = std::move(onLink)] {
        close();
        if (onLink) onLink();
    });
}

void WalletHelpDialog::close() {
    // Closing starts inside the dialog's own event and signal handlers, so it is hidden at once
    // but deleted only later by the event loop.
    hide();
    deleteLater();
}

void WalletHelpDialog::mousePressEvent(QMouseEvent* event) {
    // The panel is a direct child, so its geometry and the click share the dialog's coordinates.
    if (!_panel->geometry().contains(event->position().toPoint())) close();
}

void WalletHelpDialog::resizeEvent(QResizeEvent* event) {
    ModalBarrier::resizeEvent(event);
    // In a dialog of 1000 by 700 the panel goes to 300, 225.
    _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
}
