#include "page/index/my_app.h"

#include "channelService/define_method_channel.h"
#include "controllers/system_tray_manager.h"
#include "page/index/splash_screen.h"
#include "page/index/start_up_page.h"
#include "styles/app_colors.h"
#include "utils/console.h"
#include "widgets/app_images.h"
#include "widgets/app_navigator.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

MyApp::MyApp(Setup setup, QWidget* parent)
    : QWidget(parent),
      _setup(std::move(setup)),
      _navigator(new AppNavigator(this)),
      _startUpPage(new StartUpPage) {
    setObjectName(QStringLiteral("MyApp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
    // The first phase can take minutes on a first run (the work folder is copied): the
    // window says what it waits for instead of standing empty.
    _navigator->push(_startUpPage);
    applyWindowSettings();
}

MyApp::~MyApp() = default;

StartUpPage* MyApp::startUpPage() const { return _startUpPage; }

void MyApp::applyWindowSettings() {
    setWindowTitle(QStringLiteral("Zelto Network"));
    setWindowIcon(AppImages::icon(QStringLiteral("app_icon")));
    // Minimum = maximum: the window cannot be resized.
    setFixedSize(kWidth, kHeight);
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    centreOnScreen();
}

QPoint MyApp::centredFramePosition(const QRect& available, const QSize& frameSize) {
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(available.center());
    return frame.topLeft();
}

void MyApp::centreOnScreen() {
    // Before the first show the frame is not known yet and is taken as the client area;
    // the first show centres again with the frame the platform gave.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(centredFramePosition(screen->availableGeometry(), frameGeometry().size()));
}

void MyApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_centred) return;
    _centred = true;
    centreOnScreen();
}

void MyApp::initState() {
    // After the first frame, so that rendering the icons never delays it.
    QTimer::singleShot(0, this, [] { AppImages::precache(); });
    _systemTrayManager = std::make_unique<SystemTrayManager>(this, _setup.exitSequence);
    _systemTrayManager->initSystemTray();
    _preventClose = true;
    if (std::exchange(_closeAsked, false)) hide();
    DefineMethodChannel::intNative();
    // The splash and its second start-up phase come last: by then the tray, the close
    // interception and the shell's channel are in place for whatever the phase does.
    if (_setup.firstPage) {
        QWidget* first = _setup.firstPage();
        _navigator->replace(first);
        // The phase runs from the root view's start, whether the window is on screen or was
        // already closed to the tray.
        if (auto* splash = qobject_cast<SplashScreen*>(first)) splash->start();
    }
}

void MyApp::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (_preventClose) {
        hide();
        return;
    }
    // Before the root view starts there is no tray icon to bring the window back, and a
    // hidden window would leave a process nobody can reach: it hides once there is one,
    // and the page says so meanwhile.
    _closeAsked = true;
    if (_startUpPage) _startUpPage->showCloseWaits();
}

void MyApp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::darkBackground);
    if (!_painted) {
        _painted = true;
        // A start-up figure worth having in every run's console output.
        printToConsole(QStringLiteral("[MyApp] first frame painted"));
    }
}
