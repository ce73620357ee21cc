#pragma once

#include "widgets/app_navigator.h"

#include <QWidget>

namespace testing_support {

// Fills `host` with the application's navigator showing `page` (an empty page when null),
// so dialogs, toasts and overlays asked for without a view of their own open over it.
inline AppNavigator* addNavigator(QWidget& host, QWidget* page = nullptr) {
    auto* navigator = new AppNavigator(&host);
    navigator->setGeometry(host.rect());
    navigator->push(page ? page : new QWidget);
    return navigator;
}

}  // namespace testing_support
