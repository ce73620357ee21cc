/*
 * Shows a modal dialog around the move of a storage folder and reports its outcome as result
 * codes. The copy itself is started through the onStartCopy and onReCopy actions; the panel
 * follows it from outside, once a second measuring the target folder and reading a status
 * preference, where "ok", "kill" and "cancel" end the watching. The phase leads from ready through
 * copying to finished, failed or cancelled, a retry leads from failed back to copying, and
 * redraw() turns the phase and the progress into widgets. Ticks may overlap and the user can act
 * during a wait, so the ticks and the cancel path check the phase again after resuming.
 */
#include "page/setting/migrate_dialog.h"

#include "channelService/disk_plugins.h"
#include "common/clock.h"
#include "l10n/translation.h"
#include "page/setting/storage_quota.h"
#include "services/storage_migration.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "styles/app_theme.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "widgets/app_images.h"
#include "widgets/app_navigator.h"
#include "widgets/message_dialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <optional>

namespace {

// One slot for the dialog shown last. The QPointer turns null when the dialog is destroyed, so
// nobody has to clear it.
QPointer<MigrateDialog>& shownMigrateDialog() {
    static QPointer<MigrateDialog> dialog;
    return dialog;
}

// Read afresh at each call, as the value changes while the copy runs. Empty means no outcome yet:
// startCopy() and onReMigrate() write that.
QString copyStatus() { return PreferencesHelper::value(Prefs::copyFileStatus); }

QLabel* wrappedLabel(const QString& text, const TextStyle& style, QWidget* parent) {
    auto* view = new QLabel(text, parent);
    style.applyTo(view);
    view->setWordWrap(true);
    return view;
}

// A folder box: the caption (with the size at the right for the source) and the path on
// one line, cut in the middle when too long.
class FolderBox : public QWidget {
public:
    // `aside` may be null, as it is for the target's box; otherwise the layout makes it a child of
    // this box.
    FolderBox(const QString& caption, const QString& path, QLabel* aside, QWidget* parent)
        : QWidget(parent), _path(path) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        auto* top = new QHBoxLayout;
        top->addWidget(wrappedLabel(caption, AppTextStyles::textStyle12gray, this));
        top->addStretch();
        if (aside) top->addWidget(aside);
        column->addLayout(top);
        _pathLabel = wrappedLabel(path, AppTextStyles::textStyle12white, this);
        // Undoes the wrapping set by wrappedLabel(): the path must stay on one line to be cut in
        // the middle. The tooltip keeps the full path readable.
        _pathLabel->setWordWrap(false);
        _pathLabel->setToolTip(path);
        column->addWidget(_pathLabel);
    }

protected:
    // Cuts from _path and not from the label's text, so that widening the box brings the
    // characters back. The 28 is the left and right margin of 14 each: a box 424 pixels wide
    // leaves 396 for the path.
    void resizeEvent(QResizeEvent*) override {
        _pathLabel->setText(
            _pathLabel->fontMetrics().elidedText(_path, Qt::ElideMiddle, width() - 28));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x26, 0x26, 0x26));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    QString _path;
    QLabel* _pathLabel;
};

QPushButton* accentButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    button->setStyleSheet(AppTheme::accentButtonSheet(20, 24));
    return button;
}

QProgressBar* progressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // A thousand steps let the bar move by tenths of a percent.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(
        QStringLiteral("QProgressBar { background: #333333; border: none; border-radius: 4px; }"
                       " QProgressBar::chunk { background: #DBFF00; border-radius: 4px; }"));
    return bar;
}

}  // namespace

ProgressDialogWidget::ProgressDialogWidget(QString sourcePath, QString targetPath, double size,
                                           Actions actions, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent),
      _sourcePath(std::move(sourcePath)),
      _targetPath(std::move(targetPath)),
      _size(size),
      _actions(std::move(actions)),
      _close(std::move(close)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(14);

    auto* logo = new QLabel(this);
    logo->setPixmap(AppImages::pixmap(QStringLiteral("ic_logo2"), 56, devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    auto* intro = wrappedLabel(l10n::text("settings_storage_migration_restart"),
                               AppTextStyles::textStyle12white, this);
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);

    // Made before the source's box, which takes it as its aside; redraw() fills in the size.
    _totalLabel = wrappedLabel(QString(), AppTextStyles::textStyle12white, this);
    _totalLabel->setWordWrap(false);
    column->addWidget(new FolderBox(l10n::text("settings_storage_migration_pathBefore"),
                                    _sourcePath, _totalLabel, this));
    column->addWidget(new FolderBox(l10n::text("settings_storage_migration_pathAfter"), _targetPath,
                                    nullptr, this));

    auto* phaseArea = new QWidget(this);
    // The order of the pages is fixed by redraw(), which picks them by number: 0 ready, 1 copying,
    // 2 finished, 3 failed, 4 empty. A page inserted in between would shift the numbers after it.
    _phases = new QStackedLayout(phaseArea);

    auto* readyPane = new QWidget(phaseArea);
    auto* readyColumn = new QVBoxLayout(readyPane);
    _startButton = accentButton(l10n::text("settings_storage_migration_pathData"), readyPane);
    readyColumn->addStretch();
    readyColumn->addWidget(_startButton);
    readyColumn->addStretch();
    _phases->addWidget(readyPane);

    auto* copyingPane = new QWidget(phaseArea);
    auto* copyingColumn = new QVBoxLayout(copyingPane);
    _progressLabel = wrappedLabel(QString(), AppTextStyles::textStyle12white, copyingPane);
    _speedLabel = wrappedLabel(QString(), AppTextStyles::textStyle12gray, copyingPane);
    _bar = progressBar(copyingPane);
    copyingColumn->addStretch();
    copyingColumn->addWidget(_progressLabel);
    copyingColumn->addWidget(_speedLabel);
    copyingColumn->addWidget(_bar);
    copyingColumn->addStretch();
    _phases->addWidget(copyingPane);

    auto* finishedPane = new QWidget(phaseArea);
    auto* finishedColumn = new QVBoxLayout(finishedPane);
    _outcomeLabel = wrappedLabel(QString(), AppTextStyles::textStyle12white, finishedPane);
    _outcomeLabel->setAlignment(Qt::AlignCenter);
    _finishedBar = progressBar(finishedPane);
    // Full from the start and not touched again, since its page is turned to only in the finished
    // phase.
    _finishedBar->setValue(1000);
    finishedColumn->addStretch();
    finishedColumn->addWidget(_outcomeLabel);
    finishedColumn->addWidget(_finishedBar);
    finishedColumn->addStretch();
    _phases->addWidget(finishedPane);

    auto* failedPane = new QWidget(phaseArea);
    auto* failedColumn = new QVBoxLayout(failedPane);
    _failedLabel = wrappedLabel(l10n::text("settings_storage_fail_migration"),
                                AppTextStyles::textStyle12white.withColor(QColor(0xFF, 0x6B, 0x6B)),
                                failedPane);
    _failedLabel->setAlignment(Qt::AlignCenter);
    _retryButton = accentButton(l10n::text("settings_storage_re_migration"), failedPane);
    failedColumn->addStretch();
    failedColumn->addWidget(_failedLabel);
    failedColumn->addWidget(_retryButton);
    failedColumn->addStretch();
    _phases->addWidget(failedPane);

    _phases->addWidget(new QWidget(phaseArea));  // cancelled: nothing
    column->addWidget(phaseArea, 1);

    // One link serves all phases: redraw() changes its text, and the click handler below its
    // meaning.
    _bottomLink = new QPushButton(this);
    _bottomLink->setFlat(true);
    _bottomLink->setCursor(Qt::PointingHandCursor);
    _bottomLink->setStyleSheet(
        QStringLiteral("QPushButton { color: #DBFF00; border: none; text-decoration: underline;"
                       " font-size: 12px; background: transparent; }"));
    column->addWidget(_bottomLink, 0, Qt::AlignHCenter);

    connect(_startButton, &QPushButton::clicked, this,
            [this] { async::fireAndForget(startCopy(), QStringLiteral("migration startCopy")); });
    connect(_retryButton, &QPushButton::clicked, this, [this] {
        async::fireAndForget(onReMigrate(), QStringLiteral("migration onReMigrate"));
    });
    connect(_bottomLink, &QPushButton::clicked, this, [this] {
        // Must agree with redraw(), which words the link as completing the move in this phase and
        // as cancelling it in the others.
        if (_phase == finished) {
            // The close callback given by MigrateDialog hides the dialog and defers its deletion
            // to the event loop, so this object can still send the result afterwards.
            _close();
            sendResult(MigrateDialog::kFinishPressed);
            return;
        }
        async::fireAndForget(onKill(), QStringLiteral("migration onKill"));
    });
    // Gives the labels their first texts before the source has been counted; the count and the
    // size are drawn when the measuring ends. The start button does not wait for them.
    redraw();
    async::fireAndForget(getFindFileCountAndSize(), QStringLiteral("migration getFindFile"));
}

ProgressDialogWidget::~ProgressDialogWidget() { stopMonitor(); }

// Finds the totals that the progress is reckoned against: the number of files in the source, and
// the size, which is measured only when the opener passed none. With 12.5 given, the folder is
// just counted; with 0 or less it is measured too. A wait that brings no value leaves the progress
// as it was.
QCoro::Task<> ProgressDialogWidget::getFindFileCountAndSize() {
    auto counting = _owner.wait(FileHelper::findFile(_sourcePath + QLatin1Char('/')),
                                QStringLiteral("migration file count"));
    const std::optional<int> count = co_await std::move(counting);
    if (!count) co_return;
    double total = _size;
    if (total <= 0) {
        auto measuring = _owner.wait(DiskPlugins::getFolderSize(_sourcePath),
                                     QStringLiteral("migration folder size"));
        const std::optional<double> measured = co_await std::move(measuring);
        if (!measured) co_return;
        total = *measured;
    }
    _progress.open(total, *count);
    redraw();
}

// Runs `tick` from a one-second timer; the first copy and the retry pass different ticks. The
// previous timer is stopped first, so that the two kinds of tick are not started side by side.
void ProgressDialogWidget::startMonitor(QCoro::Task<> (ProgressDialogWidget::*tick)()) {
    stopMonitor();
    _monitorTimer = Clock::instance().createTimer(this);
    connect(_monitorTimer.get(), &ClockTimer::timeout, this, [this, tick] {
        // Ticks do not wait for each other; the last one to finish writes the values.
        async::fireAndForget((this->*tick)(), QStringLiteral("migration tick"));
    });
    _monitorTimer->start(std::chrono::seconds(1), true);
}

// May be called at any time, also before the first start or twice in a row. It keeps new ticks
// from starting, but one that is already waiting for a measurement goes on, which is why the ticks
// look at the phase after their wait.
void ProgressDialogWidget::stopMonitor() {
    if (_monitorTimer) _monitorTimer->stop();
}

QCoro::Task<> ProgressDialogWidget::startCopy() {
    // Taken once: a second tap must not start a second copy into the same target.
    if (_phase != ready) co_return;
    printToConsole(QStringLiteral("path=") + _sourcePath);
    if (_actions.onStartCopy) _actions.onStartCopy();
    // With no folder at the source there is no copy to watch: the code below completes the
    // progress and sends kFinished at once.
    if (QFileInfo(_sourcePath).isDir()) {
        PreferencesHelper::setString(QString::fromLatin1(Prefs::copyFileStatus.key), QString());
        // Copying from the tap on: the cancel link now asks and stops the copy rather
        // than deleting a target the copy still writes into.
        setPhase(copying);
        startMonitor(&ProgressDialogWidget::firstCopyTick);
        co_return;
    }
    stopMonitor();
    _progress.finish();
    setPhase(finished);
    sendResult(MigrateDialog::kFinished);
}

// Turns an outcome found in the status preference into a phase and a result code, and returns true
// if there was one. Any other text, the empty one included, means that the copy goes on. The
// monitor is stopped and the phase set before the result is sent, so the receiver finds the dialog
// already in its end state.
bool ProgressDialogWidget::followStatus() {
    const QString status = copyStatus();
    if (status == QLatin1String("kill")) {
        stopMonitor();
        setPhase(failed);
        sendResult(MigrateDialog::kFailed);
        return true;
    }
    if (status == QLatin1String("ok")) {
        stopMonitor();
        // Before setPhase(), whose redraw then shows the completed figures.
        _progress.finish();
        setPhase(finished);
        sendResult(MigrateDialog::kFinished);
        return true;
    }
    if (status == QLatin1String("cancel")) {
        stopMonitor();
        setPhase(cancelled);
        sendResult(MigrateDialog::kCancelled);
        return true;
    }
    return false;
}

// Size first, then file count, from folders that may differ: the retry's base takes the size of
// the target but the count of the source. If either wait brings no value the whole result is
// empty, so no half sample reaches the progress. The strings are taken by value because the
// coroutine may outlive the caller's arguments.
QCoro::Task<std::optional<ProgressDialogWidget::Measured>> ProgressDialogWidget::measure(
    QString sizeOf, QString unit, QString countIn) {
    auto measuring = _owner.wait(DiskPlugins::getFolderSize(std::move(sizeOf), std::move(unit)),
                                 QStringLiteral("migration folder size"));
    const std::optional<double> size = co_await std::move(measuring);
    if (!size) co_return std::nullopt;
    auto counting = _owner.wait(FileHelper::findFile(std::move(countIn)),
                                QStringLiteral("migration file count"));
    const std::optional<int> files = co_await std::move(counting);
    if (!files) co_return std::nullopt;
    co_return Measured{*size, *files};
}

QCoro::Task<> ProgressDialogWidget::firstCopyTick() {
    if (_phase == finished) {
        stopMonitor();
        co_return;
    }
    // The first copy is measured in "bytes", the retry in "gb", so sampleFirstCopy() and
    // sampleRetry() are fed different units and cannot be exchanged.
    auto measuring = measure(_targetPath, QStringLiteral("bytes"), _targetPath);
    const std::optional<Measured> target = co_await std::move(measuring);
    // The phase may have moved on during the measuring. Without this check a late tick would call
    // setPhase(copying) below and pull a finished, failed or closed dialog back to the progress
    // page.
    if (!target || (_phase != ready && _phase != copying)) co_return;
    _progress.sampleFirstCopy(target->size, target->files);
    setPhase(copying);
    // After the sample, so that on "ok" the completed progress is written last and not overwritten
    // by measured figures.
    followStatus();
    // setPhase() redraws only when the phase changes, so a tick in the middle of the copy must
    // draw its new figures itself.
    redraw();
}

QCoro::Task<> ProgressDialogWidget::onReMigrate() {
    // Only from a failed copy, as the start is taken once: a second tap must not run a
    // second copy into the target the first one writes into.
    if (_phase != failed) co_return;
    // Cleared before onReCopy runs: the "kill" of the failed copy would otherwise be read by the
    // first retry tick as the new copy's outcome.
    PreferencesHelper::setString(QString::fromLatin1(Prefs::copyFileStatus.key), QString());
    setPhase(copying);
    if (_actions.onReCopy) _actions.onReCopy();
    // The target's size so far and the files still to be there.
    auto measuring = measure(_targetPath, QStringLiteral("gb"), _sourcePath);
    const std::optional<Measured> base = co_await std::move(measuring);
    if (!base) co_return;
    // The base has to be in place before the monitor starts, as the ticks add their samples to a
    // retry already begun.
    _progress.beginRetry(base->size, base->files);
    startMonitor(&ProgressDialogWidget::retryTick);
}

// One look at a repeated copy. Unlike the first copy's tick it accepts only the copying phase,
// which onReMigrate() has set before the monitor starts.
QCoro::Task<> ProgressDialogWidget::retryTick() {
    auto measuring = measure(_targetPath, QStringLiteral("gb"), _targetPath);
    const std::optional<Measured> target = co_await std::move(measuring);
    if (!target || _phase != copying) co_return;
    _progress.sampleRetry(target->size, target->files);
    if (copyStatus() == QLatin1String("ok")) {
        // Stopped before the pause, so that no new tick starts during the second in which the
        // finished phase is held back.
        stopMonitor();
        auto pause = _owner.sleep(std::chrono::seconds(1));
        if (!co_await std::move(pause)) co_return;
    }
    followStatus();
    redraw();
}

// The link's action in every phase but finished. Outside copying it closes at once and sends
// kClosed. During a copy it asks first, and the copy runs on behind the question, so the answer is
// weighed against the state found afterwards: completed, failed, or still running and then to be
// cancelled.
QCoro::Task<> ProgressDialogWidget::onKill() {
    // The dialog can be destroyed while the question is open or the cancelling runs; the pointer
    // is then null, and no member may be touched after the wait.
    QPointer<ProgressDialogWidget> self(this);
    if (_phase != copying) {
        // A tick still waiting for its measurement finds this phase and drops its sample.
        setPhase(closed);
        _close();
        sendResult(MigrateDialog::kClosed);
        co_return;
    }
    MessageDialogConfig question;
    question.title = l10n::text("settings_storage_killTitle");
    question.message = l10n::text("settings_storage_killContent");
    question.buttonText = l10n::text("confirm");
    question.cancelButtonText = l10n::text("cancel");
    question.iconType = DialogIconType::error;
    auto asking = MessageDialog::show(question, this);
    const DialogChoice choice = co_await std::move(asking);
    if (!self || choice != DialogChoice::confirm) co_return;
    // Read after the answer, and checked together with _phase, because the phase lags behind: if
    // "ok" is written just after a tick, _phase stays at copying until a later tick has finished
    // measuring.
    const QString status = copyStatus();
    // The move completed while the question was open: it stays, and the dialog says so
    // over its finished state, whose link finishes the move.
    if (_phase == finished || status == QLatin1String("ok")) {
        // Set before followStatus(), whose redraw builds the outcome text from it.
        _cancelTooLate = true;
        followStatus();
        // Needed when the phase was finished already: setPhase() then returns without drawing, and
        // the line about the late cancel would not appear.
        redraw();
        co_return;
    }
    // The copy failed meanwhile: "kill" stays, so that its partial copy is removed as
    // the failed dialog's close removes it, whatever its size.
    if (_phase != copying || status == QLatin1String("kill")) {
        stopMonitor();
        _close();
        sendResult(MigrateDialog::kClosed);
        co_return;
    }
    auto cancelling = StorageMigration::cancelMove();
    const StorageMigration::Cancel cancelled = co_await std::move(cancelling);
    if (!self) co_return;
    // Two of the answers stop the monitor and close the dialog; tooLate leaves the monitor
    // running, so that followStatus() can still report the end.
    switch (cancelled) {
        case StorageMigration::Cancel::holds:
            // The move ends "cancel"; the settings are told by the copy's end.
            stopMonitor();
            _close();
            co_return;
        case StorageMigration::Cancel::tooLate:
            // Being committed: the dialog goes on following it, and says that it completed
            // (or shows its failure) as it ends.
            _cancelTooLate = true;
            redraw();
            co_return;
        case StorageMigration::Cancel::notRunning:
            // The copy never started, so nothing will report its end: the migration is given
            // up as a close outside copying gives it up (the old folder back, the empty one
            // gone).
            stopMonitor();
            _close();
            sendResult(MigrateDialog::kClosed);
            co_return;
    }
}

// Does nothing when the phase stays the same, so callers that changed the progress or a flag must
// call redraw() themselves.
void ProgressDialogWidget::setPhase(int phase) {
    if (_phase == phase) return;
    _phase = phase;
    redraw();
}

// The opener may leave onResult unset; the code is then dropped.
void ProgressDialogWidget::sendResult(int code) {
    if (_actions.onResult) _actions.onResult(code);
}

// With 42 percent and 7 files left this gives the loading text, a full-width colon, "42% " and the
// file text with its '#' replaced by 7. With no files left the file part is omitted.
QString ProgressDialogWidget::progressLine() const {
    QString line = l10n::text("settings_storage_migrating_load") + QStringLiteral("\uFF1A") +
                   QString::number(_progress.percent()) + QStringLiteral("% ");
    if (_progress.filesLeft() > 0)
        line += l10n::text("settings_storage_migration_copy_fileDes4")
                    .replace(QLatin1Char('#'), QString::number(_progress.filesLeft()));
    return line;
}

QString ProgressDialogWidget::speedLine() const {
    return _progress.speedText() + QLatin1Char(' ') +
           l10n::text("settings_storage_migration_completion_time") + QStringLiteral("\uFF1A") +
           _progress.remainingText() + QLatin1Char(' ');
}

QString ProgressDialogWidget::outcomeText() const {
    const QString done = _progress.totalSize() >= 5
                             ? l10n::text("settings_storage_migration_success")
                             : l10n::text("settings_storage_migration_success2");
    if (!_cancelTooLate) return done;
    return l10n::text("settings_storage_migration_cancel_late") + QLatin1Char('\n') + done;
}

// Taken from the label, so it is the text as shown, with its unit.
QString ProgressDialogWidget::totalText() const { return _totalLabel->text(); }

// Writes the texts of all pages whatever the phase, so a page is up to date at the moment it is
// turned to.
void ProgressDialogWidget::redraw() {
    // Written as the storage card writes the folder size.
    _totalLabel->setText(storage_quota::numberText(_progress.totalSize()) + QStringLiteral(" GB"));
    // Cancelled and closed both fall through to 4, the empty page.
    const int page = _phase == copying    ? 1
                     : _phase == finished ? 2
                     : _phase == failed   ? 3
                     : _phase == ready    ? 0
                                          : 4;
    _phases->setCurrentIndex(page);
    _progressLabel->setText(progressLine());
    _speedLabel->setText(speedLine());
    // The fraction becomes a step of the bar, cut and not rounded: 0.4567 gives 456.
    _bar->setValue(static_cast<int>(_progress.progress() * 1000));
    _outcomeLabel->setText(outcomeText());
    _bottomLink->setText(_phase == finished ? l10n::text("settings_storage_complete_migration")
                                            : l10n::text("settings_storage_cancel_migration"));
}

// ---------------------------------------------------------------- the dialog

MigrateDialog* MigrateDialog::show(QWidget* context, QString sourcePath, QString targetPath,
                                   double sizeGB, Actions actions) {
    // Without a context the navigator's widget is used. If there is none either, null is returned
    // and no action is called, so callers must check the result. The dialog is hosted by the
    // anchor's whole window, not by the anchor itself.
    QWidget* anchor = context ? context : navigatorContext();
    if (!anchor) return nullptr;
    auto* dialog = new MigrateDialog(anchor->window(), std::move(sourcePath), std::move(targetPath),
                                     sizeGB, std::move(actions));
    // A dialog shown later takes the slot over from an earlier one.
    shownMigrateDialog() = dialog;
    return dialog;
}

// Null before the first dialog and after the last one shown is destroyed. Between closing and the
// deferred deletion it still returns the hidden dialog.
MigrateDialog* MigrateDialog::current() { return shownMigrateDialog().data(); }

MigrateDialog::MigrateDialog(QWidget* host, QString sourcePath, QString targetPath, double sizeGB,
                             Actions actions)
    : ModalBarrier(host, QColor(0, 0, 0, 150)) {
    // The panel knows the dialog only through the close callback: it hides the dialog, announces
    // closed() while the object is still whole, and leaves the deletion to the event loop, because
    // the call comes from the panel's own code, which has to return first.
    _panel = new ProgressDialogWidget(
        std::move(sourcePath), std::move(targetPath), sizeGB, std::move(actions),
        [this] {
            hide();
            emit closed();
            deleteLater();
        },
        this);
    // A plain child widget paints no background, so the barrier's dark tint would show through;
    // with this it is filled with the palette's Window colour set below.
    _panel->setAutoFillBackground(true);
    QPalette palette = _panel->palette();
    palette.setColor(QPalette::Window, AppColors::card);
    _panel->setPalette(palette);
    const bool english = Translation::instance().activeLocale() == AppLocale::enUS();
    // The width is the same for all locales; under enUS the panel gets 60 pixels more height.
    _panel->setFixedSize(480, english ? 600 : 540);
    centrePanel();
    // Qualified because the static show() of this class hides the inherited one by name.
    QWidget::show();
    raise();
}

// The barrier handles its new size first; the panel has a fixed size and needs only to be moved.
void MigrateDialog::resizeEvent(QResizeEvent* event) {
    ModalBarrier::resizeEvent(event);
    centrePanel();
}

// In the dialog's own coordinates: with 1280x800 and a panel of 480x540 it lands at (400, 130). In
// a window smaller than the panel the offset turns negative, and the panel is cut off equally on
// both sides.
void MigrateDialog::centrePanel() {
    _panel->move((width() - _panel->width()) / 2, (height() - _panel->height()) / 2);
}
