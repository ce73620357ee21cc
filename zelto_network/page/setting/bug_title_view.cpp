/*
 * Lays out three equally wide cards in one row and connects the button of each straight to its own
 * action on the controller. The work is done in the constructor: the cards share the state's
 * hovered-card value, and later clicks go to the controller without passing through this view.
 */
#include "page/setting/bug_title_view.h"

#include "l10n/translation.h"
#include "page/setting/bug_controller.h"
#include "page/setting/setting_card.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

PageTitleView::PageTitleView(BugController& controller, QWidget* parent) : QWidget(parent) {
    struct Card {
        const char* title;
        void (BugController::*action)();
    };
    // The card numbers 1 to 3 are what the hovered-card value holds.
    const Card cards[] = {
        {"bug_help_title", &BugController::onHelpView},
        {"bug_btn_feedback", &BugController::onFeedbackView},
        {"bug_btn_suggestions", &BugController::onReportView},
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    column->addLayout(row);
    column->addStretch();
    // The bound has to match `cards`, `_cards` and `_buttons`, which hold three entries each.
    // Indexes start at 0 but card numbers at 1, so `card(0)` is number 1 and is named bugCard1.
    for (int i = 0; i < 3; ++i) {
        auto* card = new SettingCard(i + 1, controller.state().hoveredCard, this);
        card->setObjectName(QStringLiteral("bugCard%1").arg(i + 1));
        card->setMinimumHeight(0);
        card->setFixedHeight(140);
        card->addTitle(l10n::text(QString::fromLatin1(cards[i].title)));
        card->body()->addStretch();
        QPushButton* button = card->addButton(l10n::text(QStringLiteral("bug_btn_goto")));
        button->setFixedSize(238, 45);
        card->body()->setAlignment(button, Qt::AlignHCenter);
        connect(button, &QPushButton::clicked, &controller, cards[i].action);
        row->addWidget(card, 1);
        _cards[i] = card;
        _buttons[i] = button;
    }
}
