/*
 * Pins the exact text of the step and status records by comparing whole strings, so a change in
 * field order, spacing or null wording fails here. One record is nearly empty and one mostly
 * filled, and both then go into a wrapper whose list must repeat their own text.
 */
#include "models/step_records.h"

#include <gtest/gtest.h>

namespace {

TEST(StepRecords, TextForms) {
    Steps fresh(QStringLiteral("step_vbox"));
    EXPECT_EQ(
        fresh.toString(),
        QStringLiteral("Steps{isActive: false, status: false, subtitle: , des: null, txt: null, "
                       "onTap: null, title: step_vbox}"));

    Steps done(QStringLiteral("step_driver"));
    done.isActive = true;
    done.status = true;
    done.subtitle = QStringLiteral("ok");
    done.txt = QStringLiteral("fix");
    done.onTap = [] {};
    done.onRetry = [] {};  // never shown
    EXPECT_EQ(
        done.toString(),
        QStringLiteral("Steps{isActive: true, status: true, subtitle: ok, des: null, txt: fix, "
                       "onTap: Closure: () => void, title: step_driver}"));

    StepsWarp warp{1, {fresh, done}, true};
    EXPECT_EQ(warp.toString(), QStringLiteral("StepsWarp{stepCurrent: 1, list: [") +
                                   fresh.toString() + QStringLiteral(", ") + done.toString() +
                                   QStringLiteral("], status: true}"));

    // The failure factory takes the message first and the name second, while the text prints the
    // name before the message.
    EXPECT_EQ(StatusResult::failed(QStringLiteral("time out"), QStringLiteral("agent")).toString(),
              QStringLiteral("StatusResult{state: false, name: agent, message: time out}"));
    EXPECT_EQ(StatusResult::ok(QStringLiteral("done")).toString(),
              QStringLiteral("StatusResult{state: true, name: null, message: done}"));
}

}  // namespace
