/*
 * Builds the income side of the home page once, then keeps it current by writing new texts, styles
 * and figures into the same widgets. The constructor creates the sections from top to bottom,
 * subscribes to the node kind, the income figures and the locale, and then fills everything
 * through `retranslate` and `refreshKind`. Taps and clicks go to the `HomeController`; a change of
 * node kind comes back through its observable, so the click handlers do no restyling themselves.
 * The line chart is handed the two income controllers and follows them on its own.
 */
#include "page/home/income_chart.h"

#include "l10n/translation.h"
#include "page/home/home_controller.h"
#include "page/home/income_card.h"
#include "page/home/my_line_chart.h"
#include "page/home/rounded_panel.h"
#include "page/home/tap_target.h"
#include "services/agent_controller.h"
#include "services/miner_controller.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "widgets/app_images.h"
#include "widgets/emoji_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using IncomeFormat::Card;

namespace {

// The same shade as the PCDN line in `MyLineChart`, so that legend and line match. Change both
// together.
const QColor kUsdcGreen{0x00, 0x84, 0x4F};
constexpr int kTagWidth = 14;

// The tint is optional: the trend legend uses it to turn the same tag image green for USDC. The
// pixmap is made for the parent's pixel ratio at the time of the call.
QLabel* tagImage(QWidget* parent, std::optional<QColor> tint = std::nullopt) {
    auto* label = new QLabel(parent);
    label->setPixmap(
        AppImages::pixmap(QStringLiteral("ic_tag"), kTagWidth, parent->devicePixelRatioF(), tint));
    return label;
}

// A new sheet replaces the old one completely, so each variant spells out its background, text
// colour, border and font. Only the unselected button reacts to hovering.
QString kindButtonSheet(bool selected) {
    return selected ? QStringLiteral(
                          "QPushButton { background: %1; color: #111111; border: none;"
                          " border-radius: 14px; font-size: 15px; font-weight: 700; }")
                          .arg(AppColors::accent.name())
                    : QStringLiteral(
                          "QPushButton { background: #1A1A1A; color: #E0E0E0;"
                          " border: none; border-radius: 14px; font-size: 15px; }"
                          " QPushButton:hover { background: #242424; }");
}

// Functions, not constants: the shared styles are themselves constants of another file.
TextStyle white14() { return AppTextStyles::textStyle12.withSize(14).withColor(Qt::white); }
TextStyle noteLine() { return AppTextStyles::textStyle12.withColor(QColor(0x9A, 0x9A, 0x9A)); }

}  // namespace

IncomeChart::IncomeChart(HomeController& home, MinerController& miner, AgentController& agent,
                         QWidget* parent)
    : QWidget(parent), _home(home), _miner(miner), _agent(agent) {
    setObjectName(QStringLiteral("IncomeChart"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(0);
    column->addWidget(makeNote());
    column->addSpacing(15);
    column->addWidget(makeKindRow());
    column->addSpacing(10);
    column->addWidget(makeCards());
    column->addSpacing(15);
    column->addWidget(makeTrendTitle());
    column->addStretch(1);
    column->addWidget(makeTrend());

    // The kind decides the button colours as well as the figures and units on the cards, so both
    // are redone.
    connect(&_home.state().nodeKind, &ObservableBase::changed, this, [this] {
        refreshKind();
        refreshCards();
    });
    // The observables hold different value types, and a braced list in a `for` needs one element
    // type, hence the casts to the common base. A change in one of them rewrites all three cards,
    // which saves tracking which figure belongs to which card.
    for (ObservableBase* figure : {static_cast<ObservableBase*>(&_miner.totalIncome),
                                   static_cast<ObservableBase*>(&_miner.weekIncome),
                                   static_cast<ObservableBase*>(&_miner.todayIncome),
                                   static_cast<ObservableBase*>(&_agent.nodeInfo),
                                   static_cast<ObservableBase*>(&_agent.incomeList),
                                   static_cast<ObservableBase*>(&_agent.last7DaysIncomeU),
                                   static_cast<ObservableBase*>(&_agent.last7DaysIncomeUSum)})
        connect(figure, &ObservableBase::changed, this, &IncomeChart::refreshCards);
    connect(&Translation::instance(), &Translation::localeChanged, this, &IncomeChart::retranslate);
    // Has to follow the building of the sections, since it writes to their labels, buttons and
    // cards. It ends in `refreshCards`, so only the button styles are left for `refreshKind`.
    retranslate();
    refreshKind();
}

QWidget* IncomeChart::makeNote() {
    auto* note = new RoundedPanel(this);
    note->setFixedHeight(100);
    auto* column = new QVBoxLayout(note);
    column->setContentsMargins(18, 10, 18, 8);
    column->setSpacing(0);
    _rewardsLink = new QWidget(note);
    auto* row = new QHBoxLayout(_rewardsLink);
    row->setContentsMargins(0, 0, 0, 0);
    _noteTitle = new QLabel(_rewardsLink);
    white14().withWeight(600).applyTo(_noteTitle);
    _more = new QLabel(_rewardsLink);
    AppTextStyles::textStyle12.withColor(AppColors::accent).applyTo(_more);
    row->addWidget(_noteTitle);
    row->addStretch(1);
    row->addWidget(_more);
    // The tap target is the whole title line, so the gap between the title and the "more" label
    // works as well.
    TapTarget::install(_rewardsLink, [this] { _home.openNodeRewards(); });
    column->addWidget(_rewardsLink);
    column->addSpacing(10);
    // The lines start empty. `retranslate` fills them by position: index 0 takes the key ending in
    // 1, index 2 the key ending in 3. One more line here therefore needs one more key.
    for (int i = 0; i < 3; ++i) {
        auto* line = new QLabel(note);
        noteLine().applyTo(line);
        column->addWidget(line);
        _noteLines.append(line);
    }
    column->addStretch(1);
    return note;
}

QWidget* IncomeChart::makeKindRow() {
    auto* row = new QWidget(this);
    row->setFixedHeight(55);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* revenue = new RoundedPanel(row);
    revenue->setFixedSize(490, 55);
    auto* inner = new QHBoxLayout(revenue);
    inner->setContentsMargins(18, 0, 18, 0);
    inner->setSpacing(8);
    inner->addWidget(tagImage(revenue));
    _revenueText = new QLabel(revenue);
    white14().withWeight(600).applyTo(_revenueText);
    inner->addWidget(_revenueText);
    inner->addStretch(1);
    inner->addWidget(toEmojiText(QStringLiteral("💰"), 18, revenue));
    TapTarget::install(revenue, [this] {
        // The tap handler cannot wait for a result, so the call is started and left to finish on
        // its own.
        async::fireAndForget(_home.onOpenNodeRevenue(this), QStringLiteral("onOpenNodeRevenue"));
    });
    _revenueRow = revenue;
    layout->addWidget(revenue);
    layout->addStretch(1);

    _storageButton = new QPushButton(row);
    _pcdnButton = new QPushButton(row);
    for (QPushButton* button : {_storageButton, _pcdnButton}) {
        button->setFixedSize(120, 55);
        button->setCursor(Qt::PointingHandCursor);
        // Either button switches to the other kind, the selected one too.
        connect(button, &QPushButton::clicked, this, [this] { _home.onChangeStorageOrPcdn(); });
    }
    layout->addWidget(_storageButton);
    layout->addSpacing(10);
    layout->addWidget(_pcdnButton);
    return row;
}

QWidget* IncomeChart::makeCards() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The position in `_cards` is the card's meaning: 0 total, 1 week, 2 today. `refreshCards`
    // fills them by index from a table in that order, so count and order must match there.
    for (int i = 0; i < 3; ++i) {
        auto* card = new IncomeCard(row);
        layout->addWidget(card);
        _cards.append(card);
    }
    layout->addStretch(1);
    return row;
}

QWidget* IncomeChart::makeTrendTitle() {
    auto* title = new RoundedPanel(this);
    title->setFixedHeight(55);
    auto* layout = new QHBoxLayout(title);
    layout->setContentsMargins(18, 0, 18, 0);
    layout->setSpacing(8);
    layout->addWidget(tagImage(title));
    _trendTitle = new QLabel(title);
    white14().withWeight(600).applyTo(_trendTitle);
    layout->addWidget(_trendTitle);
    layout->addStretch(1);
    // The legend pairs the untinted tag with ZLT3 and the green one with USDC. Both names are
    // fixed texts, so their labels are not kept for `retranslate`.
    const TextStyle legend = AppTextStyles::textStyle12.withColor(QColor(0xB0, 0xB0, 0xB0));
    layout->addWidget(tagImage(title));
    auto* zlt = new QLabel(QStringLiteral("ZLT3"), title);
    legend.applyTo(zlt);
    layout->addWidget(zlt);
    layout->addSpacing(10);
    layout->addWidget(tagImage(title, kUsdcGreen));
    auto* usdc = new QLabel(QStringLiteral("USDC"), title);
    legend.applyTo(usdc);
    layout->addWidget(usdc);
    return title;
}

QWidget* IncomeChart::makeTrend() {
    auto* box = new RoundedPanel(this);
    box->setFixedHeight(300);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 10, 0, 10);
    _chart = new MyLineChart(_miner, _agent, box);
    layout->addWidget(_chart);
    return box;
}

// Whatever is not storage counts as PCDN here, so exactly one of the two buttons looks selected.
void IncomeChart::refreshKind() {
    const bool storage = _home.state().nodeKind.value() == HomePageState::kStorage;
    _storageButton->setStyleSheet(kindButtonSheet(storage));
    _pcdnButton->setStyleSheet(kindButtonSheet(!storage));
}

// Gathers a ZLT and a USDC figure for each card and leaves it to `cardRows` to drop what the kind
// does not show. The ZLT figure comes from the miner for storage and from the agent for PCDN; the
// USDC figure comes from the agent in both cases. For PCDN with `income` 12.5 and `incomeU` 3.2,
// the total card shows 3.2 USDC and below it 12.5 ZLT4.
void IncomeChart::refreshCards() {
    const int kind = _home.state().nodeKind.value();
    const bool storage = kind == HomePageState::kStorage;
    // Without a node its figures count as 0, so the cards show "0.0" instead of staying blank.
    const std::optional<NodeInfo>& node = _agent.nodeInfo.value();
    // The last entry serves as today's USDC figure: a list of 1.5 and 2.25 gives 2.25. An empty
    // list gives 0, which keeps `last()` from being called on it.
    const QList<double>& weekU = _agent.last7DaysIncomeU.value();
    struct Figures {
        Card card;
        const char* titleKey;
        double zlt;
        double usdc;
    };
    const Figures figures[] = {
        {Card::total, "index_totalIncome",
         storage ? _miner.totalIncome.value() : (node ? node->income : 0),
         node ? node->incomeU : 0},
        {Card::week, "index_weekIncome",
         storage ? _miner.weekIncome.value() : _agent.last7DaysIncomeSum(),
         _agent.last7DaysIncomeUSum.value()},
        {Card::today, "index_todayIncome",
         storage ? _miner.todayIncome.value() : (node ? node->todayIncome : 0),
         weekU.isEmpty() ? 0 : weekU.last()},
    };
    for (int i = 0; i < 3; ++i) {
        const Figures& f = figures[i];
        _cards[i]->showRows(l10n::text(QString::fromLatin1(f.titleKey)),
                            IncomeFormat::cardRows(f.card, kind, f.zlt, f.usdc));
    }
}

void IncomeChart::retranslate() {
    _noteTitle->setText(l10n::text(QStringLiteral("index_income_node_title")));
    _more->setText(l10n::text(QStringLiteral("more")) + QStringLiteral("  ›"));
    for (int i = 0; i < _noteLines.size(); ++i)
        _noteLines[i]->setText(l10n::text(QStringLiteral("index_income_node_%1").arg(i + 1)));
    _revenueText->setText(l10n::text(QStringLiteral("index_node_revenue")));
    _trendTitle->setText(l10n::text(QStringLiteral("index_revenue_trend")));
    // Keys like the other texts; the tables hold none for them, so each shows as written.
    _storageButton->setText(l10n::text(QStringLiteral("ZSS")));
    _pcdnButton->setText(l10n::text(QStringLiteral("PCDN")));
    // Card titles and unit labels are translated while the rows are built, so a new locale needs
    // the rows built again.
    refreshCards();
}
