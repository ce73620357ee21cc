/*
 * Draws the PCDN card from one status number and turns taps into calls on the controller. The
 * constructor builds the widgets, connects them and ends with retranslate(), which sets the fixed
 * texts and calls refresh() for the parts that depend on the status. From then on a change of an
 * agent flag or of the PCDN status runs refresh() again. The page stores no status itself:
 * refresh() and onSwitch() both ask the controller for it, so a tap acts on the current state and
 * the result comes back through the observables.
 */
#include "page/task/pcdn_page.h"

#include "common/exclusive_action.h"
#include "l10n/translation.h"
#include "page/task/pcdn_controller.h"
#include "page/task/task_card_parts.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "widgets/app_images.h"
#include "widgets/text_link.h"
#include "widgets/wrap_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QColor kPcdnUnit{0x3D, 0xDC, 0x84};
constexpr int kInformationLineSpacing = 4;

TextStyle accent12() { return AppTextStyles::textStyle12white.withColor(AppColors::accent); }

}  // namespace

PcdnPage::PcdnPage(QWidget* parent)
    : QWidget(parent),
      _controller(PCDNController::findOrRegister()),
      _settings(new GlyphButton(QStringLiteral("⚙"))),
      _info(new GlyphButton(QStringLiteral("ℹ"))),
      _revenue(new GlyphButton(QStringLiteral("💰"))),
      _areaCheck(new QLabel),
      _areaText(new QLabel),
      _retest(new TextLink(QString(), accent12())),
      _image(new NodeImage),
      _description(new QLabel),
      _switch(new NodeSwitch),
      _switching(new async::ExclusiveAction(QStringLiteral("PcdnPage switch"), this)) {
    // The widgets made in the initialiser list have no parent yet; they get one as the layouts
    // below take them in.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* card = new TaskCard;
    outer->addWidget(card);
    outer->addSpacing(21);
    // Sets the row, its labels and its links, which the initialiser list leaves out, so it has to
    // run before retranslate() uses them.
    outer->addWidget(buildInformationRow());
    outer->addStretch();
    QVBoxLayout* column = card->content();

    QHBoxLayout* header = addHeaderRow(column, _settings, _info, _revenue);
    _areaCheck->setPixmap(
        AppImages::pixmap(QStringLiteral("ic_task_check_ok"), 20, devicePixelRatioF()));
    auto* area = new QHBoxLayout;
    area->setSpacing(6);
    area->addWidget(_areaCheck);
    area->addWidget(_areaText);
    area->addWidget(_retest);
    header->addLayout(area);
    column->addSpacing(38);
    column->addWidget(_image);
    column->addSpacing(39);
    _description->setWordWrap(true);
    _description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    AppTextStyles::textStyle12white.applyTo(_description);
    column->addWidget(_description);
    column->addStretch();
    addSwitchRow(column, new UnitPill(QStringLiteral("ZLT4"), kPcdnUnit), _switch);

    connect(_settings, &QAbstractButton::clicked, &_controller, &PCDNController::onSaveSetting);
    connect(_info, &QAbstractButton::clicked, &_controller, &PCDNController::onViewOpen);
    connect(_revenue, &QAbstractButton::clicked, this, [this] {
        async::fireAndForget(_controller.onOpenNodeRevenue(this),
                             QStringLiteral("PCDNController.onOpenNodeRevenue"));
    });
    connect(_retest, &QAbstractButton::clicked, &_controller, &PCDNController::onRetestCheck);
    connect(_switch, &QAbstractButton::clicked, this, &PcdnPage::onSwitch);
    _switching->showOn(_switch);

    GlobalService& global = _controller.globalService;
    // The page is the receiver in these connections, so they end with it while the controller and
    // the global state live on.
    connect(&global.isAgentRunning, &ObservableBase::changed, this, &PcdnPage::refresh);
    connect(&global.isAgentOnline, &ObservableBase::changed, this, &PcdnPage::refresh);
    connect(&global.pcdnStatus, &ObservableBase::changed, this, &PcdnPage::refresh);
    connect(&Translation::instance(), &Translation::localeChanged, this, &PcdnPage::retranslate);
    retranslate();
}

QWidget* PcdnPage::buildInformationRow() {
    _infoRow = new QWidget;
    // The fixed width gives the wrapping layout a known line length, whatever the width of the
    // page.
    _infoRow->setFixedWidth(570);
    _infoLead = new QLabel;
    _infoMiddle = new QLabel;
    for (QLabel* label : {_infoLead, _infoMiddle}) AppTextStyles::textStyle12white.applyTo(label);
    _requestLink = new TextLink(QString(), accent12());
    _guideLink = new TextLink(QString(), accent12());
    // The pieces wrap like the words of one paragraph, each line at the right end.
    auto* row = new WrapLayout(_infoRow, kInformationLineSpacing);
    row->addWidget(_infoLead);
    row->addWidget(_requestLink);
    row->addWidget(_infoMiddle);
    row->addWidget(_guideLink);
    connect(_requestLink, &QAbstractButton::clicked, &_controller,
            &PCDNController::onOpenRegionRequest);
    connect(_guideLink, &QAbstractButton::clicked, &_controller,
            &PCDNController::onViewOpenRegions);
    return _infoRow;
}

void PcdnPage::refresh() {
    const int status = _controller.shownStatus();
    _image->setImage(_controller.globalService.isAgentRunning()
                         ? QStringLiteral("ic_task_pcdn_on")
                         : QStringLiteral("ic_task_pcdn_off"));

    // A running agent yields 6 or 8 whatever the PCDN status says, so the check mark also shows
    // when the last area check found the area closed. Below 3 there is either no text (0), the
    // text alone (1), or the text with the retest link and the information row (2).
    _areaCheck->setVisible(status >= 3);
    _retest->setVisible(status == 2);
    _areaText->setVisible(status >= 1);
    if (status == 1) {
        accent12().applyTo(_areaText);
        _areaText->setText(l10n::text("task_check_t4_15"));
    } else if (status == 2) {
        AppTextStyles::textStyle12white.applyTo(_areaText);
        _areaText->setText(l10n::text("task_check_t4_tip1"));
    } else if (status >= 3) {
        AppTextStyles::textStyle12white.applyTo(_areaText);
        _areaText->setText(l10n::text("task_check_t4_tip4"));
    }

    // Status 0 hides the switch, so there is nothing to tap until a status from 1 to 8 arrives.
    _switch->setVisible(status >= 1 && status <= 8);
    // 8 is an agent that runs but is offline; the switch stays on, so that a tap can still stop
    // it.
    _switch->setOn(status == 6 || status == 8);
    _infoRow->setVisible(status == 2);
}

void PcdnPage::retranslate() {
    _description->setText(l10n::text("pcd_des"));
    _retest->setText(l10n::text("task_retest"));
    _infoLead->setText(l10n::text("task_check_t4_tip2"));
    _requestLink->setText(l10n::text("task_check_t4_tip2_2"));
    _infoMiddle->setText(l10n::text("task_check_t4_tip2_3"));
    _guideLink->setText(l10n::text("task_check_t4_tip3"));
    // The area text depends on the status and is set only in refresh(), so without this call it
    // would stay in the former language.
    refresh();
}

void PcdnPage::onSwitch() {
    switch (_controller.shownStatus()) {
        case 1:
            _controller.onToastButton(this, QStringLiteral("task_check_t4_tip9"));
            // Puts the status back to idle and begins a new check; the answer of a check still
            // under way is then ignored.
            _controller.onRetestCheck();
            break;
        case 2:
            _controller.onToastButton(this, QStringLiteral("task_check_t4_tip6"));
            break;
        case 4:
            _controller.onToastButton(this, QStringLiteral("task_check_t4_tip7"));
            break;
        case 7:
            _controller.onToastButton(this, QStringLiteral("task_check_t4_tip10"));
            break;
        case 3:
        case 5:
            // The task lasts until the environment-check dialog is gone, so the start counts as
            // running all that time. Start and stop go through the same ExclusiveAction, which
            // holds them to one at a time between them.
            _switching->trigger([this] { return _controller.onRunImmediately(this); });
            break;
        case 6:
        case 8:
            _switching->trigger([this] { return _controller.onStop(this); });
            break;
        default:
            break;
    }
}
