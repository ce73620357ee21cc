/*
 * Puts the home page together from two sections that share one controller taken from the registry,
 * and tells that controller when the page is shown or hidden. The controller must exist before
 * either section is built, so the order of the initializers matters. Painting matters just once,
 * for the start-up log.
 */
#include "page/home/home_page.h"

#include "page/home/device_status_section.h"
#include "page/home/home_controller.h"
#include "page/home/income_chart.h"
#include "services/agent_controller.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "utils/console.h"
#include "utils/registry.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Taken while the program loads, before main runs.
const std::chrono::steady_clock::time_point programLoaded = std::chrono::steady_clock::now();

}  // namespace

// A second page finds the controller that the first one registered, so both work on the same
// object. The registry receives it as a `unique_ptr`; the page keeps just a reference.
HomeController& HomePage::registeredController() {
    Registry& registry = Registry::instance();
    if (auto* existing = registry.find<HomeController>()) return *existing;
    return registry.put(std::make_unique<HomeController>(registry.get<GlobalService>()));
}

HomePage::HomePage(QWidget* parent)
    : QWidget(parent),
      _controller(registeredController()),
      _deviceStatus(new DeviceStatusSection(_controller, this)),
      _incomeChart(new IncomeChart(_controller, Registry::instance().get<MinerController>(),
                                   Registry::instance().get<AgentController>(), this)) {
    setObjectName(QStringLiteral("HomePage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(20, 22, 0, 22);
    left->addWidget(_deviceStatus);
    row->addLayout(left);
    // Stretch 1 sends spare width to the income part, while the status column takes what it needs.
    row->addWidget(_incomeChart, 1);
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _controller.onVisibilityChanged(1);
}

void HomePage::hideEvent(QHideEvent* event) {
    _controller.onVisibilityChanged(0);
    QWidget::hideEvent(event);
}

void HomePage::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Paint events recur, so the flag lets only the first one reach the log.
    if (_painted) return;
    _painted = true;
    // The start-up figure a user feels: from launch to the page they work in.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - programLoaded);
    printToConsole(QStringLiteral("[HomePage] home page shown after %1 ms").arg(elapsed.count()));
}
