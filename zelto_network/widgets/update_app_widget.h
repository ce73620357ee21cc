#pragma once

#include "common/exclusive_action.h"
#include "widgets/update_download.h"
#include "widgets/update_facts.h"

#include <QWidget>

#include <functional>

class PanelDialog;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class UpdateLinkLabel;

// The full-update panel: the logo, the local version, and the action of the download
// state (update, progress, install, retry), with the link to the download page while a
// newer version exists. 500 by 450 pixels.
//  - prompt (0): a dark dialog panel; the button downloads in place;
//  - about (1): no panel, embeddable in a page; the button calls `onUpdateTap`;
//  - download (2): a dark dialog panel that starts downloading when it is shown.
// In the dialog modes a close mark closes the dialog, asking first while downloading.
class UpdateAppWidget : public QWidget {
    Q_OBJECT
public:
    enum class Mode { prompt = 0, about = 1, download = 2 };
    static constexpr QSize kSize{500, 450};
    static inline const QString kDialogName = QStringLiteral("update_app");

    // In the About mode without `onUpdateTap`, the button opens the download mode as a
    // dialog over the window, which begins downloading at once.
    UpdateAppWidget(Mode mode, UpdateFacts facts, std::function<void()> onUpdateTap = {},
                    QWidget* parent = nullptr);

    // Shows the panel in `mode` (prompt or download) as a modal dialog over the window of
    // `context`; null when there is no window. The dialog's `closed` tells its end.
    static PanelDialog* openDialog(Mode mode, UpdateFacts facts, QWidget* context);

    Mode mode() const { return _mode; }
    UpdateDownload& download() { return *_download; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void rebuildActions();
    void showProgress();
    void onButton();
    void onClose();

    Mode _mode;
    UpdateFacts _facts;
    std::function<void()> _onUpdateTap;
    UpdateDownload* _download;
    async::ExclusiveAction* _installing;
    QLabel* _version;
    QLabel* _currentLabel;
    QWidget* _actions;
    QVBoxLayout* _actionsLayout;
    UpdateLinkLabel* _link;
    QLabel* _progressLabel = nullptr;
    QProgressBar* _progressBar = nullptr;
    bool _started = false;
};
