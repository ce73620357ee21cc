/*
 * Shows a spinner with a percentage while the start-up phase runs, then puts the next page in its
 * place. Nothing runs until start() is called, which installs the progress callback before it
 * launches the phase, so that early reports are not lost. Progress values travel through that
 * callback to setProgress() and on to the labels. A phase that throws is reported, and the next
 * page still follows.
 */
#include "page/index/splash_screen.h"

#include "common/view_guard.h"
#include "l10n/translation.h"
#include "page/index/splash_progress.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/loading_widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

SplashScreen::SplashScreen(Phase phase, PageFactory nextPage, QWidget* parent)
    : QWidget(parent),
      _phase(std::move(phase)),
      _nextPage(std::move(nextPage)),
      _downloadLabel(new QLabel(this)),
      _spinner(new LoadingWidget(25, 5)),
      _percentLabel(new QLabel) {
    setObjectName(QStringLiteral("SplashScreen"));
    AppTextStyles::textStyle12white.withColor(AppColors::accent).applyTo(_downloadLabel);
    _downloadLabel->setAlignment(Qt::AlignCenter);
    AppTextStyles::textStyle12white.withColor(AppColors::accent)
        .withWeight(700)
        .applyTo(_percentLabel);
    _percentLabel->setAlignment(Qt::AlignCenter);

    auto* box = new QWidget(this);
    box->setFixedSize(100, 100);
    auto* stack = new QGridLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(_spinner, 0, 0, Qt::AlignCenter);
    // Same grid cell as the spinner, so the percentage sits in its centre.
    stack->addWidget(_percentLabel, 0, 0, Qt::AlignCenter);
    _spinner->setParent(box);
    _percentLabel->setParent(box);

    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(_downloadLabel, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(box, 0, Qt::AlignHCenter);
    column->addStretch();

    connect(&Translation::instance(), &Translation::localeChanged, this,
            &SplashScreen::retranslate);
    retranslate();
    rebuild();
}

void SplashScreen::retranslate() {
    _downloadLabel->setText(l10n::text(QStringLiteral("assert_download")));
}

void SplashScreen::setProgress(double value) {
    _progress = value;
    // The download text shows for values below 1 and disappears once the download is complete.
    _downloading = value < 1;
    rebuild();
}

void SplashScreen::rebuild() {
    _downloadLabel->setVisible(_downloading);
    // Hidden at 0, so no "0%" appears before the first real progress. A value of 0.374 reads
    // "37%".
    _percentLabel->setVisible(_progress > 0);
    _percentLabel->setText(QString::number(std::llround(_progress * 100)) + QLatin1Char('%'));
}

void SplashScreen::start() {
    // A second call would run the phase twice.
    if (_started) return;
    _started = true;
    // The callback is process-wide and can outlive this widget; the guarded pointer turns late
    // reports into no-ops.
    QPointer<SplashScreen> self(this);
    splashProgressCallback() = [self](double value) {
        if (self) self->setProgress(value);
    };
    async::fireAndForget(runPhase(), QStringLiteral("splash start-up phase"));
}

QCoro::Task<> SplashScreen::runPhase() {
    async::ViewGuard<SplashScreen> view(this, QStringLiteral("splash start-up phase"));
    if (_phase) {
        // The phase guards its own steps; anything that still escapes must not keep
        // the splash up for ever.
        try {
            co_await _phase();
        } catch (...) {
            // The failure is taken from the exception being handled, so this call has to stay
            // inside the catch block.
            async::reportFailure(QStringLiteral("splash start-up phase"),
                                 currentExceptionFailure().message);
        }
    }
    // The wait may have outlasted the splash, so the guard is asked before any member is used
    // again.
    if (!view.land()) co_return;
    AppNavigator* navigator = navigatorKey();
    // Without a factory an empty widget takes the splash's place.
    QWidget* next = _nextPage ? _nextPage() : new QWidget;
    if (navigator) {
        navigator->replace(next);
    } else {
        // With no navigator to take the page over, it would leak.
        delete next;
    }
}

void SplashScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painted here so that the whole area behind the labels has the dark background.
    painter.fillRect(rect(), AppColors::darkBackground);
}
