#pragma once

#include "common/task_owner.h"
#include "page/setting/migration_progress.h"
#include "widgets/modal_barrier.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

// The data-migration dialog's panel: the folders, then by phase the start button, the
// progress of the copy, the outcome and the retry; the bottom link cancels or finishes.
// It follows the copy only through `copyFileStatus` and measurements of the target,
// once a second on the clock.
class ProgressDialogWidget : public QWidget {
    Q_OBJECT
public:
    enum Phase { ready = 0, copying = 1, finished = 2, failed = 3, closed = 4, cancelled = 6 };

    struct Actions {
        std::function<void(int code)> onResult;
        std::function<void()> onReCopy;
        std::function<void()> onStartCopy;
    };

    ProgressDialogWidget(QString sourcePath, QString targetPath, double size, Actions actions,
                         std::function<void()> close, QWidget* parent = nullptr);
    ~ProgressDialogWidget() override;

    int phase() const { return _phase; }
    const MigrationProgress& progress() const { return _progress; }

    // The buttons of the phases and the bottom link, for those who drive the dialog.
    QPushButton* startButton() const { return _startButton; }
    QPushButton* retryButton() const { return _retryButton; }
    QPushButton* bottomLink() const { return _bottomLink; }
    // The progress line ("Migrating：42% ") and the speed line as shown.
    QString progressLine() const;
    QString speedLine() const;
    QString outcomeText() const;
    // The size to copy at the source box's right ("12.0 GB").
    QString totalText() const;

private:
    struct Measured {
        double size;
        int files;
    };
    // The size of `sizeOf` in `unit` and the number of files under `countIn`; nothing
    // when the dialog went first.
    QCoro::Task<std::optional<Measured>> measure(QString sizeOf, QString unit, QString countIn);
    QCoro::Task<> getFindFileCountAndSize();
    QCoro::Task<> startCopy();
    QCoro::Task<> firstCopyTick();
    QCoro::Task<> onReMigrate();
    QCoro::Task<> retryTick();
    QCoro::Task<> onKill();
    // Reads `copyFileStatus` and ends the following when the copy has ended; true then.
    bool followStatus();
    void setPhase(int phase);
    void sendResult(int code);
    void startMonitor(QCoro::Task<> (ProgressDialogWidget::*tick)());
    void stopMonitor();
    void redraw();

    QString _sourcePath;
    QString _targetPath;
    double _size;
    Actions _actions;
    std::function<void()> _close;
    MigrationProgress _progress;
    int _phase = ready;
    // A cancel was confirmed once the move could no longer be stopped: the finished state
    // says that the move had completed.
    bool _cancelTooLate = false;
    std::unique_ptr<ClockTimer> _monitorTimer;

    QLabel* _totalLabel;
    QStackedLayout* _phases;
    QPushButton* _startButton;
    QLabel* _progressLabel;
    QLabel* _speedLabel;
    QProgressBar* _bar;
    QLabel* _outcomeLabel;
    QProgressBar* _finishedBar;
    QPushButton* _retryButton;
    QLabel* _failedLabel;
    QPushButton* _bottomLink;
    // Last, so that it ends first: a measurement still waiting when the dialog goes
    // returns there.
    async::TaskOwner _owner;
};

// Opens the migration dialog: modal, closed only through its own links.
class MigrateDialog : public ModalBarrier {
    Q_OBJECT
public:
    // Result codes sent to the controller.
    static constexpr int kFinished = 2;
    static constexpr int kFailed = 3;
    static constexpr int kClosed = 4;
    static constexpr int kCancelled = 6;
    static constexpr int kFinishPressed = 100;

    using Actions = ProgressDialogWidget::Actions;

    // Shows the dialog in the window of `context` (the navigator's page when null).
    static MigrateDialog* show(QWidget* context, QString sourcePath, QString targetPath,
                               double sizeGB, Actions actions);
    // The open dialog, if any.
    static MigrateDialog* current();

    ProgressDialogWidget* panel() const { return _panel; }

signals:
    // The dialog has closed (hidden at once, deleted later).
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MigrateDialog(QWidget* host, QString sourcePath, QString targetPath, double sizeGB,
                  Actions actions);
    void centrePanel();

    ProgressDialogWidget* _panel;
};
