#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class MyApp;
class QWidget;

// The node client's start on a shown window: the first start-up phase, then the root
// view with its splash screen.
QCoro::Task<> startNodeClient(MyApp& window);

// Waits for `firstPhase`, logging what it reports or throws, then starts the root view
// all the same: a phase that fails must not leave a process with no window or tray.
QCoro::Task<> startAfterFirstPhase(MyApp& window, QCoro::Task<QString> firstPhase);

// The page the splash hands over to; the main loop starts with it.
QWidget* makeShellPage();
