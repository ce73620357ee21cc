#include "page/setting/setting_about.h"

#include "services/app_controller.h"
#include "utils/registry.h"
#include "widgets/update_app_widget.h"
#include "widgets/update_facts.h"

#include <QVBoxLayout>

SettingAbout::SettingAbout(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* app = dynamic_cast<AppController*>(Registry::instance().find<AppControllerPort>());
    // Without the update controller (no update check in this process) the tab stays empty.
    if (!app) return;
    column->addStretch();
    column->addWidget(
        new UpdateAppWidget(UpdateAppWidget::Mode::about, UpdateFacts::of(*app), {}, this), 0,
        Qt::AlignHCenter);
    column->addStretch();
}
