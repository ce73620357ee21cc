#include "page/index/splash_screen.h"

#include "l10n/translation.h"
#include "styles/app_theme.h"
#include "support/run_task.h"
#include "common/test_clock.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Pictures of the start-up screen and the shared feedback views, for review.
namespace {

// A stand-in page with some content under the overlays.
class SamplePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x11, 0x11, 0x11));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1E, 0x1E, 0x1E));
        painter.drawRoundedRect(QRectF(40, 40, 600, 300), 16, 16);
        painter.drawRoundedRect(QRectF(680, 40, 680, 300), 16, 16);
        painter.drawRoundedRect(QRectF(40, 380, 1320, 360), 16, 16);
        painter.setPen(Qt::white);
        painter.setFont(AppTextStyles::textStyle26.font());
        painter.drawText(QPointF(70, 100), QStringLiteral("Zelto Network 节点"));
    }
};

class Screenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        AppTheme::apply();
        testing_support::runTask(Translation::instance().loadTranslations());
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
    }
    void SetUp() override {
        window.setFixedSize(1400, 788);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SamplePage);
        window.show();
    }
    void save(QWidget& widget, const char* name) {
        TestClock::settle();
        const QString path = QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
    }
    TestClock clock;
    QWidget window;
};

TEST_F(Screenshots, Splash) {
    Translation::instance().useLocale(AppLocale::zhCN());
    SplashScreen splash({}, {});
    splash.setFixedSize(1400, 788);
    splash.setProgress(0.42);
    splash.show();
    save(splash, "splash.png");
}

TEST_F(Screenshots, MessageDialog) {
    Translation::instance().useLocale(AppLocale::zhCN());
    MessageDialogConfig config;
    config.title = QStringLiteral("存储节点启动失败");
    config.message = QStringLiteral("The storage node could not be started.\n请检查网络后重试。");
    config.buttonText = QStringLiteral("confirm");
    config.cancelButtonText = QStringLiteral("cancel");
    config.iconType = DialogIconType::warning;
    config.showClose = true;
    MessageDialog::show(std::move(config), &window);
    clock.advance(300ms);
    save(window, "dialog.png");
    MessageDialog::dismiss();
}

TEST_F(Screenshots, Toast) {
    ToastHelper::show(&window, ToastConfig::warning(), QStringLiteral("绑定失败：验证码错误 (code 4001)"),
                      QStringLiteral("Error"));
    clock.advance(250ms);
    save(window, "toast.png");
    ToastHelper::showSuccess(&window, QStringLiteral("Saved"), QStringLiteral("成功"));
    clock.advance(250ms);
    save(window, "toast_success.png");
    ToastHelper::dismiss();
}

TEST_F(Screenshots, LoadingOverlay) {
    Translation::instance().useLocale(AppLocale::enUS());
    LoadingIndicator indicator;
    indicator.show(&window);
    save(window, "overlay.png");
}

}  // namespace
