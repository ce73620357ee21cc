#pragma once

#include <qcoro/qcorotask.h>

class MyApp;
class QWidget;

// The node client's start on a shown window: the first start-up phase, then the root
// view with its splash screen.
QCoro::Task<> startNodeClient(MyApp& window);

// The page the splash hands over to; the main loop starts with it.
QWidget* makeShellPage();
