/*
 * Runs the proxy check under an overlay and passes its answer on, with an empty optional for a
 * start that was not probed.
 */
#include "page/index/proxy_probe.h"

#include "services/pcdn_service.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "widgets/loading_indicator.h"

QCoro::Task<std::optional<bool>> probeProxyBeforeStart(QWidget* context) {
    PCDNService* pcdn = PCDNService::getInstance();
    if (!pcdn || PreferencesHelper::value(Prefs::checkVpm)) co_return std::nullopt;
    LoadingIndicator overlay;
    overlay.show(context, QStringLiteral("loading"));
    // The overlay lives in the coroutine frame, so this reference stays valid across the co_await.
    auto probing = pcdn->checkProxy(true, [&overlay] { overlay.hide(); });
    const bool goOn = co_await std::move(probing);
    co_return goOn;
}
