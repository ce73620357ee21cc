#pragma once

#include <QString>
#include <QWidget>

class LocaleController;
class PanelDialog;
class PillButton;
class QLabel;
class QStackedLayout;

// The hot-update panel: a dark 500 by 450 dialog panel that offers the update of the
// downloaded package `fileName`. Its update button starts the updater program
// zeltoUpdater/zelto_network.exe of the install folder through the shell (the consent
// prompt, owned by the panel's window) with its five arguments, waits for it to end,
// then ends the client 500 ms later without the exit sequence. While the updater starts
// the button shows a spinner and takes no tap; a skip while the start's checks run ends the
// start. A failed start leaves the panel usable and says so; a forced update has no skip
// button until its start has failed, when it gets one as its way out.
class UpdateAppHotWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{500, 450};
    static constexpr std::chrono::milliseconds kExitDelay{500};
    static inline const QString kDialogName = QStringLiteral("update_app_hot");

    UpdateAppHotWidget(bool isForceUpdate, QString fileName, QWidget* parent = nullptr);

    // Shows the panel as a modal dialog over the window of `context`; null when there is
    // no window. The dialog's `closed` tells its end.
    static PanelDialog* openDialog(bool isForceUpdate, const QString& fileName, QWidget* context);

    // The updater's arguments for `fileName` with the install folder `installFolder`; the
    // package lies in the install folder's package folder (update_paths::hotPackageFolder).
    static QStringList updaterArguments(const QString& installFolder, bool isEnglish,
                                        const QString& fileName);

    bool isUpdating() const { return _isUpdating; }
    // The panel's dialog has finished (skipped or closed).
    bool isClosed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startUpdater();
    void setUpdating(bool updating);
    void showStartFailed();
    void addSkipButton();
    bool isEnglish() const;

    bool _isForceUpdate;
    QString _fileName;
    LocaleController* _locale;
    bool _isUpdating = false;
    PillButton* _updateButton;
    PillButton* _skipButton = nullptr;
    QLabel* _failedLabel;
    QStackedLayout* _updateFace;
};
