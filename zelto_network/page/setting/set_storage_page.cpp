/*
 * Lays out the quota, migration and free-up cards and keeps them in step with the controller's
 * state. Typing, clicks and visibility go to the controller; its observables come back through
 * refresh, for the texts and the path, and refreshFreeUp, for the free-up area. The page changes
 * no card directly after an action, it waits for the state to change. The cards share
 * state.hoveredCard, where 1 is quota, 2 migration, 3 free-up and 0 none of them.
 */
#include "page/setting/set_storage_page.h"

#include "common/exclusive_action.h"
#include "l10n/translation.h"
#include "page/setting/countdown_timer.h"
#include "page/setting/set_storage_controller.h"
#include "page/setting/setting_card.h"
#include "page/setting/storage_quota.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "widgets/app_helper.h"
#include "widgets/circular_spinner.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

// The storage folder, underlined; a click opens it with the system's default program.
// The label shows markup, so the folder opened is the plain path it was given.
class StoragePathLink : public QLabel {
public:
    using QLabel::QLabel;

    // Escaping keeps an ampersand or angle bracket in a folder name from being read as markup by
    // the label. _path keeps the unescaped text, since the escaped one would name a different
    // folder.
    void setPath(const QString& path) {
        _path = path;
        setText(QStringLiteral("<u>") + path.toHtmlEscaped() + QStringLiteral("</u>"));
        setToolTip(path);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Until a path is set, a click does nothing.
        if (event->button() == Qt::LeftButton && !_path.isEmpty()) AppHelper::openFolder(_path);
    }

private:
    QString _path;
};

SetStoragePage::SetStoragePage(QWidget* parent)
    : QWidget(parent), _controller(SetStorageController::find()) {
    // A reference into the controller, not a copy: the connections below need the addresses of the
    // live observables.
    SetStoragePageState& state = _controller.state();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(settingHeader(l10n::text("settings_storage_title"), this));

    auto* cards = new QHBoxLayout;
    cards->setSpacing(20);
    column->addLayout(cards);
    column->addStretch();

    // Quota card.
    auto* quota = new SettingCard(1, state.hoveredCard, this);
    quota->addTitle(l10n::text("settings_storage_space"));
    auto* row = new QHBoxLayout;
    // Without a parent, addLabel has already put the label in the card's column. Adding it to the
    // row takes it out of there again, so caption and value end up side by side.
    row->addWidget(quota->addLabel(l10n::text("settings_storage_max_space"), nullptr));
    row->addStretch();
    _quotaValue = quota->addLabel(QString(), nullptr);
    row->addWidget(_quotaValue);
    quota->body()->addLayout(row);
    quota->body()->addStretch();
    _quotaField = quota->addField(QStringLiteral("GB"));
    // The pattern also matches an empty text, so the field can be cleared. A sign, a decimal point
    // or a space is refused while typing.
    _quotaField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), _quotaField));
    _saveButton = quota->addButton(l10n::text("save"));
    cards->addWidget(quota, 1);

    // Migration card.
    auto* migration = new SettingCard(2, state.hoveredCard, this);
    migration->addTitle(l10n::text("settings_storage_data_migration"));
    migration->addLabel(l10n::text("settings_storage_select_path"));
    // Made here and not through addLabel, so the card's own restyling does not reach it; refresh
    // sets its colour on hover instead.
    _pathLabel = new StoragePathLink(migration);
    _pathLabel->setObjectName(QStringLiteral("storagePathLink"));
    _pathLabel->setWordWrap(true);
    _pathLabel->setCursor(Qt::PointingHandCursor);
    AppTextStyles::textStyle12white.applyTo(_pathLabel);
    migration->body()->addWidget(_pathLabel);
    migration->body()->addStretch();
    _changeButton = migration->addButton(l10n::text("change"));
    cards->addWidget(migration, 1);

    // Free-up card.
    auto* freeUp = new SettingCard(3, state.hoveredCard, this);
    freeUp->addTitle(l10n::text("settings_storage_space_release"));
    freeUp->addLabel(l10n::text("settings_storage_used_capacity"));
    _usedLabel = freeUp->addLabel(QString(), nullptr);
    _usedLabel->setObjectName(QStringLiteral("usedCapacity"));
    freeUp->body()->addStretch();
    // One slot at the bottom of the card for three alternatives: the spinner, the countdown row or
    // the button. refreshFreeUp shows exactly one of them.
    _freeUpArea = new QWidget(freeUp);
    auto* area = new QVBoxLayout(_freeUpArea);
    area->setContentsMargins(0, 0, 0, 0);
    _spinner = new CircularSpinner(20, 2, AppColors::accent, _freeUpArea);
    area->addWidget(_spinner, 0, Qt::AlignHCenter);
    _countdownRow = new QWidget(_freeUpArea);
    auto* countdownLayout = new QVBoxLayout(_countdownRow);
    countdownLayout->setContentsMargins(0, 0, 0, 0);
    // Giving _countdownRow as the parent keeps the label out of the card's column, while the card
    // still recolours it on hover.
    countdownLayout->addWidget(
        freeUp->addLabel(l10n::text("settings_storage_time_remaining"), _countdownRow));
    area->addWidget(_countdownRow);
    // makeButton sets no text and adds the button to no layout; refreshFreeUp supplies the text,
    // which depends on the free-up status.
    _freeUpButton = freeUp->makeButton(_freeUpArea);
    area->addWidget(_freeUpButton);
    freeUp->body()->addWidget(_freeUpArea);
    cards->addWidget(freeUp, 1);

    // textEdited fires for the user's edits only, not for setText, so a text written by refresh
    // does not come back as input. The state is set before the handling is scheduled, so that the
    // handler finds the new text there.
    connect(_quotaField, &QLineEdit::textEdited, this, [this](const QString& text) {
        _controller.state().storageInput.set(text);
        _controller.scheduleInputHandle(this);
    });
    // The save, the free-up and the folder change are one storage change at a time: while
    // one runs (the move up to its end), all three buttons are busy.
    for (QPushButton* button : {_saveButton, _freeUpButton, _changeButton})
        _controller.storageChange().showOn(button);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _controller.saveQuota(this); });
    connect(_changeButton, &QPushButton::clicked, this, [this] { _controller.changeFolder(this); });
    connect(_freeUpButton, &QPushButton::clicked, this, [this] {
        // A nonzero status means a free-up is already under way, so the click is dropped.
        if (_controller.state().freeUpStatus() == 0) _controller.freeUpSpace(this);
    });
    // hoveredCard is in both lists because each refresh method has something to recolour: this one
    // the path label, the other the countdown.
    for (ObservableBase* watched : std::initializer_list<ObservableBase*>{
             &state.storageInput, &state.folderSize, &state.sizeRangeHint, &state.storagePath,
             &state.quotaText, &state.hoveredCard})
        connect(watched, &ObservableBase::changed, this, &SetStoragePage::refresh);
    for (ObservableBase* watched :
         std::initializer_list<ObservableBase*>{&state.releaseStateLoaded, &state.releaseTimeList,
                                                &state.freeUpStatus, &state.hoveredCard})
        connect(watched, &ObservableBase::changed, this, &SetStoragePage::refreshFreeUp);
    // The connections report later changes only, so both methods run once to show the state as it
    // is now.
    refresh();
    refreshFreeUp();
}

QLabel* SetStoragePage::pathLink() const { return _pathLabel; }

// The settings shell deletes a page while it is still on screen. By the time the QWidget
// destructor hides it, the hideEvent override below can no longer run, so the controller is told
// here. After a normal hide _visible is false and nothing is sent twice.
SetStoragePage::~SetStoragePage() {
    if (_visible) _controller.onVisibilityChanged(false);
}

// Any watched change rewrites all of these widgets, so each line must be harmless when its own
// value has not changed.
void SetStoragePage::refresh() {
    const SetStoragePageState& state = _controller.state();
    // The translated sentence marks the place of the amount with an asterisk.
    _quotaValue->setText(l10n::text("settings_storage_remaining_space")
                             .replace(QLatin1Char('*'), state.quotaText()));
    // Setting even an equal text would move the cursor to the end, which would disturb someone
    // typing in the middle of the number.
    if (_quotaField->text() != state.storageInput()) _quotaField->setText(state.storageInput());
    _quotaField->setPlaceholderText(state.sizeRangeHint());
    _pathLabel->setPath(state.storagePath());
    // The migration card is drawn inverted while the pointer is over it.
    AppTextStyles::textStyle12white
        .withColor(state.hoveredCard() == 2 ? AppColors::darkBackground : QColor(Qt::white))
        .applyTo(_pathLabel);
    // A whole size keeps one decimal, so 37 reads "37.0 GB".
    _usedLabel->setText(storage_quota::numberText(state.folderSize()) + QStringLiteral(" GB"));
}

// Picks what the free-up area shows: the spinner until the release state is loaded, then the
// countdown if there is a release time, else the button.
void SetStoragePage::refreshFreeUp() {
    const SetStoragePageState& state = _controller.state();
    const bool loaded = state.releaseStateLoaded();
    // Only a list of exactly three entries counts as a running countdown; with an empty one the
    // button shows.
    const bool counting = loaded && state.releaseTimeList().size() == 3;
    _spinner->setVisible(!loaded);
    _countdownRow->setVisible(counting);
    _freeUpButton->setVisible(loaded && !counting);
    _freeUpButton->setText(state.freeUpStatus() != 0
                               ? l10n::text("settings_storage_freeing_space_load")
                               : l10n::text("settings_storage_space_release_btn"));
    const bool highlighted = state.hoveredCard() == 3;
    // The countdown is created when first needed and then updated in place, so a hover change does
    // not restart it from a new widget.
    if (counting && !_countdown) {
        _countdown = new CountdownTimer(state.releaseTimeList(), state.nextTime, AppColors::accent,
                                        highlighted, _countdownRow);
        _countdownRow->layout()->addWidget(_countdown);
    } else if (_countdown && counting) {
        _countdown->setEnd(state.nextTime);
        _countdown->setHighlighted(highlighted);
    } else if (_countdown && !counting) {
        // Deleting the widget also takes it out of the row's layout. The pointer must be cleared,
        // as the test above and countdown() both rely on it.
        delete _countdown;
        _countdown = nullptr;
    }
}

void SetStoragePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show and hide events can also come from the window system, for instance on minimising and
    // restoring. _visible lets only real changes through, so the controller gets true and false in
    // turn.
    if (_visible) return;
    _visible = true;
    _controller.onVisibilityChanged(true, this);
}

void SetStoragePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!_visible) return;
    _visible = false;
    _controller.onVisibilityChanged(false);
}
