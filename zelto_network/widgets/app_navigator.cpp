/*
 * Keeps the root pages in a stacked widget and publishes the newest navigator through one guarded
 * pointer.
 */
#include "widgets/app_navigator.h"

namespace {
QPointer<AppNavigator> theNavigator;
}  // namespace

AppNavigator::AppNavigator(QWidget* parent) : QStackedWidget(parent) { theNavigator = this; }

AppNavigator::~AppNavigator() {
    // A newer navigator may hold the pointer by now and must keep it.
    if (theNavigator == this) theNavigator = nullptr;
}

void AppNavigator::push(QWidget* page) {
    setCurrentIndex(addWidget(page));
    emit currentPageChanged(page);
}

void AppNavigator::replace(QWidget* page) {
    QWidget* old = currentWidget();
    push(page);
    if (old) {
        removeWidget(old);
        // Deferred, so a slot of the old page that asked for the replacement can still return.
        old->deleteLater();
    }
}

AppNavigator* navigatorKey() { return theNavigator; }

QWidget* navigatorContext() { return theNavigator ? theNavigator->currentWidget() : nullptr; }
