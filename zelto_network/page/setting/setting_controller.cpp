/*
 * Registers the tab controller when it is first asked for and returns the registered one.
 */
#include "page/setting/setting_controller.h"

#include "utils/registry.h"

SettingController& SettingController::find() {
    Registry& registry = Registry::instance();
    registry.putLazy<SettingController>([] { return std::make_unique<SettingController>(); });
    return registry.get<SettingController>();
}
