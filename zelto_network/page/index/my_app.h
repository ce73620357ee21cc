#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppNavigator;
class StartUpPage;
class SystemTrayManager;

// The root view: the one fixed-size application window with its navigator. Closing the
// window only hides it, from the root view's start on (a close before then waits for it);
// the process ends through the exit sequence.
class MyApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 788;

    struct Setup {
        std::function<QWidget*()> firstPage;  // the splash
        std::function<void()> exitSequence;   // the tray's exit entry
    };

    explicit MyApp(Setup setup, QWidget* parent = nullptr);
    ~MyApp() override;

    AppNavigator* navigator() const { return _navigator; }
    // What the window shows until the root view starts; null afterwards.
    StartUpPage* startUpPage() const;
    SystemTrayManager* trayManager() const { return _systemTrayManager.get(); }
    bool isClosePrevented() const { return _preventClose; }

    // The window settings: 1400 × 788 fixed, centred on its screen, titled.
    void applyWindowSettings();
    // Where a frame of `frameSize` goes so that it is centred in `available`: the frame,
    // caption included, not only the client area.
    static QPoint centredFramePosition(const QRect& available, const QSize& frameSize);
    // The root view's start: first page, icons, tray, close interception, the window
    // shell's channel.
    void initState();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Setup _setup;
    AppNavigator* _navigator;
    QPointer<StartUpPage> _startUpPage;
    std::unique_ptr<SystemTrayManager> _systemTrayManager;
    bool _preventClose = false;
    bool _closeAsked = false;  // a close before the root view started, done at its start
    bool _painted = false;
    bool _centred = false;

    void centreOnScreen();
};
