/*
 * Builds a modal card over a window and reports the chosen type as an index into the given names.
 * open() is the way in, the constructor lays out the buttons, and select() keeps the stored index
 * and the button colours in step. The cross, a press beside the panel and the confirm button all
 * leave through close(), which hides the dialog, emits closed() and schedules the deletion. Only
 * the confirm button goes on to run the callback.
 */
#include "page/setting/suggest_type_dialog.h"

#include "l10n/translation.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "widgets/close_cross_button.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPanelWidth = 400;
constexpr int kMargin = 24;
constexpr int kGridSpacing = 12;
// Two columns across the panel, each 2.5 times as wide as high.
constexpr int kTypeWidth = (kPanelWidth - 2 * kMargin - kGridSpacing) / 2;
// With the values above a button is (400 - 48 - 12) / 2 = 170 wide and 170 * 2 / 5 = 68 high. The
// multiplication has to come first, since 2 / 5 alone is 0 in whole numbers.
constexpr int kTypeHeight = kTypeWidth * 2 / 5;

}  // namespace

SuggestTypeDialog* SuggestTypeDialog::open(QWidget* context, const QStringList& names, bool chinese,
                                           Confirm onConfirm) {
    // Without a context nothing is built and the callback is dropped unused.
    if (!context || !context->window()) return nullptr;
    auto* dialog = new SuggestTypeDialog(context->window(), names, chinese, std::move(onConfirm));
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    return dialog;
}

SuggestTypeDialog::SuggestTypeDialog(QWidget* host, const QStringList& names, bool chinese,
                                     Confirm onConfirm)
    : ModalBarrier(host, QColor(0, 0, 0, 140)), _onConfirm(std::move(onConfirm)) {
    setObjectName(QStringLiteral("suggestTypeDialog"));
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("suggestTypePanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and the rounding on the panel itself; bare properties
    // would pass down to its labels and buttons.
    _panel->setStyleSheet(
        QStringLiteral("#suggestTypePanel { background: %1; border-radius: 24px; }")
            .arg(AppColors::card.name()));
    _panel->setFixedSize(kPanelWidth, chinese ? 300 : 320);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(kMargin, 20, kMargin, kMargin);
    column->setSpacing(16);

    auto* top = new QHBoxLayout;
    auto* title = new QLabel(l10n::text(QStringLiteral("bug_feedbackDes")), _panel);
    AppTextStyles::textStyle15.withColor(Qt::white).withWeight(600).applyTo(title);
    top->addWidget(title, 1);
    _close = new CloseCrossButton(14, 6, Qt::white, _panel);
    connect(_close, &QAbstractButton::clicked, this, &SuggestTypeDialog::close);
    top->addWidget(_close);
    column->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setSpacing(kGridSpacing);
    // Fills row by row: index 3 lands in row 1, column 1. The index is captured by value, so each
    // button reports its own place in the names.
    for (int i = 0; i < names.size(); ++i) {
        auto* type = new QPushButton(names[i], _panel);
        type->setCursor(Qt::PointingHandCursor);
        type->setFixedSize(kTypeWidth, kTypeHeight);
        connect(type, &QPushButton::clicked, this, [this, i] { select(i); });
        grid->addWidget(type, i / 2, i % 2);
        _types << type;
    }
    column->addLayout(grid);
    column->addStretch();

    _confirm = new QPushButton(l10n::text(QStringLiteral("confirm")), _panel);
    _confirm->setCursor(Qt::PointingHandCursor);
    _confirm->setFixedSize(320, 48);
    _confirm->setStyleSheet(AppTheme::accentButtonSheet(24));
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // Both are copied before close(), whose closed() signal runs foreign slots, so nothing is
        // read from the dialog afterwards.
        const int choice = _selected;
        Confirm confirm = _onConfirm;
        close();
        if (confirm) confirm(choice);
    });
    column->addWidget(_confirm, 0, Qt::AlignHCenter);
    select(0);
}

void SuggestTypeDialog::select(int index) {
    _selected = index;
    for (int i = 0; i < _types.size(); ++i) {
        const bool on = i == index;
        _types[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 12px; font-size: 14px; font-weight: 600; }")
                .arg(on ? AppColors::accent.name() : QStringLiteral("#2A2A2A"),
                     on ? QStringLiteral("#000000") : AppColors::accent.name()));
    }
}

void SuggestTypeDialog::close() {
    // Keeps closed() to one emission even if a second press arrives before the deletion.
    if (_closed) return;
    _closed = true;
    hide();
    emit closed();
    // A direct delete would destroy the button whose click is still being handled.
    deleteLater();
}

void SuggestTypeDialog::mousePressEvent(QMouseEvent* event) {
    // Presses that the panel's labels ignore travel up to here too, so the position decides.
    if (!_panel->geometry().contains(event->position().toPoint())) close();
}

void SuggestTypeDialog::resizeEvent(QResizeEvent* event) {
    ModalBarrier::resizeEvent(event);
    _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
}
