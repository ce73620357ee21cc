/*
 * Runs the area request under a claim on the PCDN status and folds the reply into one outcome. The
 * claim is taken before the request begins, so anything that claims the status during the wait is
 * noticed afterwards. An overtaken check still returns its answer, and the caller has to look at
 * `current` before acting on it.
 */
#include "page/index/area_check.h"

#include "services/api_service.h"
#include "services/global_service.h"

QString AreaCheck::Outcome::toString() const {
    switch (answer) {
        case Answer::open:
            return QStringLiteral("open");
        case Answer::closed:
            return QStringLiteral("closed");
        case Answer::noReply:
            return QStringLiteral("no reply");
        case Answer::failed:
            break;
    }
    return QStringLiteral("error: ") + failure;
}

bool AreaCheck::Outcome::isStillCurrent(const GlobalService& global) const {
    return global.holdsPcdnClaim(claim);
}

QCoro::Task<AreaCheck::Outcome> AreaCheck::run(GlobalService& global, int tries) {
    const quint64 claim = global.claimPcdnStatus();
    auto checking = ApiService::checkActivity(tries);
    const Result<std::optional<CheckInfo>> result = co_await std::move(checking);
    Outcome outcome;
    outcome.claim = claim;
    outcome.current = global.holdsPcdnClaim(claim);
    // The reply has two layers: an error means `failed`, a success without content means
    // `noReply`, and `open` is read once both are ruled out.
    if (!result) {
        outcome.answer = Answer::failed;
        outcome.failure = result.error().message;
    } else if (!result->has_value()) {
        outcome.answer = Answer::noReply;
    } else {
        outcome.answer = (*result)->open ? Answer::open : Answer::closed;
    }
    co_return outcome;
}
