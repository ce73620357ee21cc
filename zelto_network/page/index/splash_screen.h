#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class LoadingWidget;
class QLabel;

// The first page: a spinner on a dark background, with the agent download's label and
// percentage while the second start-up phase runs. When the phase ends it replaces
// itself with the next page.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    using Phase = std::function<QCoro::Task<>()>;
    using PageFactory = std::function<QWidget*()>;

    // `phase` runs when the splash starts; `nextPage` makes the page that follows it.
    SplashScreen(Phase phase, PageFactory nextPage, QWidget* parent = nullptr);

    double progress() const { return _progress; }
    bool isDownloading() const { return _downloading; }
    QLabel* downloadLabel() const { return _downloadLabel; }
    QLabel* percentLabel() const { return _percentLabel; }

    // The splash's state for one progress value (what the callback does while mounted).
    void setProgress(double value);

    // Starts the phase (once; the root view's start does it, shown or not); the navigator
    // then replaces this page.
    void start();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> runPhase();
    void retranslate();
    void rebuild();

    Phase _phase;
    PageFactory _nextPage;
    bool _started = false;
    double _progress = 0;
    bool _downloading = false;
    QLabel* _downloadLabel;
    LoadingWidget* _spinner;
    QLabel* _percentLabel;
};
