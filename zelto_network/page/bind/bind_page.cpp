/*
 * Shows the binding wizard as one centred dark panel whose contents are rebuilt from the
 * controller's state. The constructor watches the loading flag, the status and the step, and a
 * change of one of them leads to `rebuild`, which picks the heading and the step widget. The page
 * holds no progress of its own; user actions go through the step widgets to the controller and
 * come back as state changes. A change of language rebuilds too, but carries over the typed
 * e-mail.
 */
#include "page/bind/bind_page.h"

#include "l10n/translation.h"
#include "page/bind/bind_controller.h"
#include "page/bind/bind_widgets.h"
#include "page/bind/step1.h"
#include "page/bind/step2.h"
#include "page/bind/step4.h"
#include "services/miner_controller.h"
#include "styles/app_colors.h"
#include "styles/app_theme.h"
#include "utils/registry.h"
#include "widgets/app_images.h"
#include "widgets/loading_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

struct Heading {
    const char* title;
    const char* subtitle;
};

// Translation keys for a status: 0 is fully bound, 1 and 2 are half bound and share a heading, 3
// is unbound. Other values give null keys, which `rebuild` turns into empty labels.
Heading headingOf(int bindStatus) {
    switch (bindStatus) {
        case 0:
            return {"bind_title3", "bind_subtitle2_1"};
        case 1:
        case 2:
            return {"bind_title2", "bind_subtitle3"};
        case 3:
            return {"bind_title", "bind_subtitle"};
        default:
            return {nullptr, nullptr};
    }
}

// Wraps a widget between two stretches. The holder has no parent yet; the layout it is added to
// takes it over.
QWidget* centred(QWidget* child) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(child);
    row->addStretch();
    return holder;
}

}  // namespace

// `_content` is built on `_panel`, so `_panel` must stay declared before it in the class.
BindPage::BindPage(QWidget* parent)
    : QWidget(parent),
      _controller(BindController::findOrRegister()),
      _miner(Registry::instance().get<MinerController>()),
      _panel(new QWidget),
      _content(new QVBoxLayout(_panel)) {
    AppTheme::makeDarkPanel(_panel, QStringLiteral("bindPanel"));
    _panel->setFixedWidth(kPanelWidth);
    _content->setContentsMargins(28, 30, 28, 32);
    _content->setSpacing(0);
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(centred(_panel));
    column->addStretch();

    BindPageState& state = _controller.state();
    // Only these three fields change which widgets are needed. A field such as the countdown is
    // left out, since a rebuild on each tick would replace the step under the user's hands.
    for (ObservableBase* watched : std::initializer_list<ObservableBase*>{
             &state.isLoaded, &state.bindStatus, &state.currentStep})
        connect(watched, &ObservableBase::changed, this, &BindPage::rebuild);
    connect(&Translation::instance(), &Translation::localeChanged, this,
            &BindPage::rebuildKeepingInput);
    rebuild();
}

void BindPage::rebuildKeepingInput() {
    // A change of language is no change of the wizard: the e-mail typed so far stays.
    auto* step1 = dynamic_cast<Step1*>(_step);
    // Read before the rebuild, which replaces the step holding the input.
    const QString typed = step1 ? step1->emailInput()->text() : QString();
    rebuild();
    // The new step may be of another kind or read-only; the text goes back only into a field the
    // user can edit.
    if (auto* rebuilt = dynamic_cast<Step1*>(_step);
        rebuilt && !rebuilt->emailInput()->isReadOnly())
        rebuilt->emailInput()->setText(typed);
}

void BindPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppColors::darkBackground);
}

void BindPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Lets a fully bound page refresh its status each time it is shown; the 0.0 sent on hiding
    // starts nothing.
    _controller.onVisibilityChanged(1.0);
}

void BindPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _controller.onVisibilityChanged(0.0);
}

void BindPage::rebuild() {
    while (QLayoutItem* item = _content->takeAt(0)) {
        // Hidden at once: the old step must not show under the new one until it is gone.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deleted later, not now: the rebuild can be set off by a signal from a widget inside
            // the old step, which must survive until its handler has returned.
            widget->deleteLater();
        }
        delete item;
    }
    _title = _subtitle = nullptr;
    // Cleared because not every status below creates a step, and an old pointer would lead to a
    // widget about to be deleted.
    _step = nullptr;
    const BindPageState& state = _controller.state();
    const int status = state.bindStatus();

    if (!state.isLoaded()) {
        _title = bind_widgets::label(l10n::text("bind_title"), 22, 700);
        _content->addWidget(_title);
        _content->addSpacing(40);
        _step = centred(new LoadingWidget(20, 2));
        _content->addWidget(_step);
        _content->addSpacing(40);
        return;
    }

    const Heading heading = headingOf(status);
    _title = bind_widgets::label(heading.title ? l10n::text(heading.title) : QString(), 22, 700);
    _content->addWidget(_title);
    _content->addSpacing(10);
    if (status == 0) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* check = new QLabel;
        check->setPixmap(
            AppImages::pixmap(QStringLiteral("ic_task_check_ok"), 16, devicePixelRatioF()));
        line->addWidget(check);
        line->addWidget(bind_widgets::label(l10n::text("bind_subtitle2"), 13, 600), 1);
        _content->addLayout(line);
        _content->addSpacing(4);
    }
    _subtitle = bind_widgets::note(heading.subtitle ? l10n::text(heading.subtitle) : QString());
    _content->addWidget(_subtitle);
    _content->addSpacing(26);

    if (status == 0) {
        _step = new Step4(_controller, _miner);
    } else if (status >= 1 && status <= 3) {
        // Only an unbound user may enter an e-mail; at 1 and 2 the controller has already taken it
        // from the existing account.
        const bool editable = status == 3;
        switch (state.currentStep()) {
            case 1:
                _step = new Step1(_controller, editable);
                break;
            case 2:
                _step = new Step2(_controller, editable);
                break;
            case 4:
                _step = new Step4(_controller, _miner);
                break;
            // Step 3 has no widget of its own and shows the loading view.
            default:
                _step = centred(new LoadingWidget(10, 2));
                break;
        }
    }
    if (_step) _content->addWidget(_step);
}
