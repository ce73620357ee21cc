/*
 * Builds three size cards and a bandwidth card and keeps them in step with the controller's state.
 * Typing writes into the state's texts, and a change to a watched value runs `refresh`, which
 * copies the state back into the widgets, so the state decides what is shown. A save button hands
 * the page and the card's tag to the controller, and showing the page asks it for a new reading.
 * The cards must exist before `refresh` first runs, because it reaches into them without checks.
 */
#include "page/setting/set_pcdn_page.h"

#include "common/exclusive_action.h"
#include "l10n/translation.h"
#include "page/setting/set_pcdn_controller.h"
#include "page/setting/setting_card.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "widgets/loading_widget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using set_pcdn::SaveTag;

namespace {

// The text of a host limit: a missing value shows as an empty text before its unit.
QString limitText(const QVariantMap& info, const char* section, const char* key,
                  const QString& unit) {
    const std::optional<QVariant> value =
        set_pcdn::hostLimit(info, QString::fromLatin1(section), QString::fromLatin1(key));
    // The unit brings its own leading space: 16 and " GB" give "16 GB".
    return (value ? value->toString() : QString()) + unit;
}

}  // namespace

SetPcdnPage::SetPcdnPage(QWidget* parent)
    : QWidget(parent), _controller(SetPcdnController::find()) {
    SetPcdnState& state = _controller.state();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(settingHeader(l10n::text("settings_pcdn_title"), this));

    // Three columns of equal width; the bandwidth card takes the first of the second row.
    auto* cards = new QGridLayout;
    cards->setSpacing(20);
    // The second argument is the card's number for `hoverCard`, not its save tag: the CPU card is
    // number 2 although `SaveTag::cpu` is 1. Mixing them up would tie the hover to the wrong card.
    cards->addWidget(sizeCard(SaveTag::cpu, 2, l10n::text("settings_pcdn_cpu_name"),
                              l10n::text("task_pcdn_cpu_unit")),
                     0, 0);
    cards->addWidget(
        sizeCard(SaveTag::memory, 3, l10n::text("settings_pcdn_memory_name"), QStringLiteral("GB")),
        0, 1);
    cards->addWidget(
        sizeCard(SaveTag::disk, 1, l10n::text("settings_pcdn_memory_disk"), QStringLiteral("GB")),
        0, 2);
    cards->addWidget(bandwidthCard(), 1, 0);
    // Equal stretch on all three columns keeps the bandwidth card one third wide, although it is
    // alone in its row.
    for (int c = 0; c < 3; ++c) cards->setColumnStretch(c, 1);
    column->addLayout(cards);
    column->addStretch();

    auto* notice = new QLabel(l10n::text("settings_pcdn_notice"), this);
    notice->setObjectName(QStringLiteral("pcdnNotice"));
    AppTextStyles::textStyle12.withColor(QColor(0xB4, 0xB4, 0xB4)).applyTo(notice);
    column->addWidget(notice, 0, Qt::AlignRight);

    // The state outlives the page, so the connections take the page as context and end with it.
    // `hoverCard` is not watched here because each card receives it directly.
    for (ObservableBase* watched : std::initializer_list<ObservableBase*>{
             &state.cpuText, &state.memoryText, &state.diskText, &state.bandwidthText,
             &state.isLoading, &state.systemInfo})
        connect(watched, &ObservableBase::changed, this, &SetPcdnPage::refresh);
    // The state may already hold values from an earlier visit, for which no change signal would
    // come.
    refresh();
}

// Registers the card's widgets under its tag as it builds them. The limit and the spinner share
// one row, and `refresh` shows one of the two at a time.
QWidget* SetPcdnPage::sizeCard(SaveTag tag, int number, const QString& title, const QString& unit) {
    auto* card = new SettingCard(number, _controller.state().hoverCard, this);
    card->addTitle(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(card->addLabel(l10n::text("settings_pcdn_set_con"), card));
    // The lookup creates the entry; a map keeps references to its entries valid while other cards
    // are added.
    Card& parts = _cards[tag];
    parts.limit = card->addLabel(QString(), card);
    parts.limit->setWordWrap(false);
    row->addWidget(parts.limit);
    parts.spinner = new LoadingWidget(8, 2, card);
    row->addWidget(parts.spinner);
    row->addStretch();
    card->body()->addLayout(row);
    card->body()->addStretch();
    addField(tag, card, unit);
    return card;
}

// Leaves `limit` null, since this value has no host limit; `refresh` tests for that before
// touching the label.
QWidget* SetPcdnPage::bandwidthCard() {
    auto* card = new SettingCard(4, _controller.state().hoverCard, this);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    QLabel* title = card->addTitle(l10n::text("task_pcdn_bandwidth") + l10n::text("(Beta)"));
    // The title leaves the body layout so that it can share a row with the spinner; it stays a
    // child of the card.
    card->body()->removeWidget(title);
    titleRow->addWidget(title);
    Card& parts = _cards[SaveTag::bandwidth];
    parts.spinner = new LoadingWidget(8, 2, card);
    titleRow->addWidget(parts.spinner);
    titleRow->addStretch();
    card->body()->addLayout(titleRow);
    card->addLabel(l10n::text("task_pcdn_bandwidth_des"));
    card->body()->addStretch();
    addField(SaveTag::bandwidth, card, QStringLiteral("Mbps"));
    return card;
}

void SetPcdnPage::addField(SaveTag tag, SettingCard* card, const QString& unit) {
    Card& parts = _cards[tag];
    parts.field = card->addField(unit);
    // The pattern also matches an empty text, so a field can be cleared while typing. It filters
    // only what the user enters, not what `refresh` sets; the save rules check the text again.
    parts.field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parts.field));
    parts.save = card->addButton(l10n::text("save"));
    // `textEdited` comes from the user's edits and not from `setText`, so a text written by
    // `refresh` does not come back into the state as if it had been typed.
    connect(parts.field, &QLineEdit::textEdited, this,
            [this, tag](const QString& text) { _controller.state().textOf(tag).set(text); });
    // Each card's save once at a time, its button busy meanwhile.
    auto* saving = new async::ExclusiveAction(QStringLiteral("SetPcdn.onSave"), this);
    saving->showOn(parts.save);
    connect(parts.save, &QPushButton::clicked, this, [this, tag, saving] {
        saving->trigger([this, tag] { return _controller.onSave(this, tag); });
    });
}

// Redraws every card whichever value changed, so it must stay cheap and must not write to the
// state, which would call it again.
void SetPcdnPage::refresh() {
    SetPcdnState& state = _controller.state();
    const QVariantMap& info = state.systemInfo();
    const bool loading = state.isLoading();
    for (auto& [tag, parts] : _cards) {
        const QString text = state.textOf(tag)();
        // `setText` moves the cursor to the end. After a keystroke the state already equals the
        // field, so skipping equal texts lets the user go on typing in the middle of a number.
        if (parts.field->text() != text) parts.field->setText(text);
        parts.spinner->setVisible(loading);
        if (parts.limit) parts.limit->setVisible(!loading);
    }
    // These three labels are used without a null test, which holds because the constructor builds
    // all the size cards before the first refresh.
    _cards[SaveTag::cpu].limit->setText(
        limitText(info, "cpu", "cores", QLatin1Char(' ') + l10n::text("task_pcdn_cpu_unit")));
    _cards[SaveTag::memory].limit->setText(
        limitText(info, "memory", "total_gb", QStringLiteral(" GB")));
    _cards[SaveTag::disk].limit->setText(
        limitText(info, "disk", "available", QStringLiteral(" GB")));
}

// Runs each time the tab is shown again, not just once; the controller ignores the call while a
// reading is under way.
void SetPcdnPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _controller.onVisibilityChanged(true);
}
