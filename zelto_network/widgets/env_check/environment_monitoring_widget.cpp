/*
 * Draws the check's progress by throwing the old block away and building a new one from the
 * present state. Changes to the steps, current step, countdown, done flag or PCDN status lead to
 * `rebuild`, which reads them afresh, so it doesn't matter which one fired. Clicks on the close
 * cross and the help links go back to the controller. The widget fixes its own height after each
 * build, and the panel around it takes its size from that.
 */
#include "widgets/env_check/environment_monitoring_widget.h"

#include "l10n/translation.h"
#include "services/global_service.h"
#include "widgets/close_cross_button.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/env_check/step_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

EnvironmentMonitoringWidget::EnvironmentMonitoringWidget(EnvController& controller,
                                                         GlobalService& global, QWidget* parent)
    : QWidget(parent), _controller(controller), _global(global), _layout(new QVBoxLayout(this)) {
    _layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    _layout->setSpacing(0);
    EnvState& state = controller.state();
    for (ObservableBase* source : std::initializer_list<ObservableBase*>{
             &state.steps, &state.currentStep, &state.countdown, &state.done, &global.pcdnStatus})
        connect(source, &ObservableBase::changed, this, &EnvironmentMonitoringWidget::rebuild);
    // The signals report only later changes, so the present state is drawn here.
    rebuild();
}

// The height leaves room for one row grown by its error box. With 5 steps that is 4 * 80 + 145 =
// 465 of 510, and the remaining 45 hold the header and the gap below it. Changing a row height
// means checking these numbers too.
int EnvironmentMonitoringWidget::blockHeight(int stepCount) {
    if (stepCount == 3) return 360;
    if (stepCount == 5) return 510;
    return 600;
}

void EnvironmentMonitoringWidget::rebuild() {
    while (QLayoutItem* item = _layout->takeAt(0)) {
        // Out of the tree at once, deleted later: the old block may hold the button whose
        // click led here.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // `takeAt` hands over the layout item, which must be deleted here; the widget it pointed
        // to is not deleted with it.
        delete item;
    }
    const EnvState& state = _controller.state();
    const QList<Steps>& steps = state.steps();
    // Before the run has built its steps the header alone shows: the dialog always has a
    // title and its close cross.
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("block"));
    if (!steps.isEmpty()) block->setFixedHeight(blockHeight(int(steps.size())));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(l10n::text(QStringLiteral("pcd_task_progress")), block);
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("color:white;font-size:18px;font-weight:600;"));
    header->addWidget(title, 1);
    auto* close = new CloseCrossButton(20, 0, Qt::white, block);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QAbstractButton::clicked, this, [this] { _controller.onCloseDoalog(this); });
    header->addWidget(close, 0, Qt::AlignTop | Qt::AlignRight);
    column->addLayout(header);
    if (steps.isEmpty()) {
        block->setFixedWidth(kPanelContentWidth);
        _layout->addWidget(block, 0, Qt::AlignTop | Qt::AlignHCenter);
        block->adjustSize();
        // Without steps the block has no fixed height, so its size hint counts, plus the margin
        // above and below.
        setFixedHeight(block->sizeHint().height() + 2 * kMargin);
        return;
    }
    column->addSpacing(19);

    // A failed step shows its error box only once the whole run is reported as failed, not while
    // the status still says that it goes on.
    const bool checkFailed = _global.pcdnStatus() == PcdnStatus::checkFailed;
    for (int i = 0; i < steps.size(); ++i) {
        const bool current = i == state.currentStep();
        const StepItem::State stepState = StepItem::stateOf(steps[i]);
        // The last two flags exclude each other, since a step is either failed or pending. With
        // current step 1, a pending step 2 gets neither box nor bar.
        auto* item = new StepItem(steps[i], i == steps.size() - 1,
                                  current && stepState == StepItem::State::failed && checkFailed,
                                  current && stepState == StepItem::State::pending, block);
        item->setObjectName(QStringLiteral("step%1").arg(i));
        connect(item, &StepItem::helpRequested, this, [this] { _controller.openHelp(); });
        column->addWidget(item);
    }
    // Takes up the spare height, so the rows stay at the top and the closing line sits at the
    // bottom.
    column->addStretch();
    if (state.done()) {
        auto* closing = new QLabel(QString::number(state.countdown()) +
                                       l10n::text(QStringLiteral("pcd_task_close_dialog")),
                                   block);
        closing->setObjectName(QStringLiteral("closingLine"));
        closing->setAlignment(Qt::AlignCenter);
        closing->setStyleSheet(QStringLiteral("color:rgba(255,255,255,204);font-size:13px;"));
        column->addWidget(closing);
    }
    _layout->addWidget(block, 0, Qt::AlignTop | Qt::AlignHCenter);
    // The block's height was fixed above: 3 steps give 360 + 2 * 29 = 418.
    setFixedHeight(block->height() + 2 * kMargin);
}
