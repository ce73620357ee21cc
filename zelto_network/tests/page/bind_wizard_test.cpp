#include "page/bind/bind_controller.h"

#include "common/test_clock.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/bind/bind_page.h"
#include "page/bind/step1.h"
#include "page/bind/step2.h"
#include "page/bind/step4.h"
#include "page/bind/wallet_help_dialog.h"
#include "page/url_recorder.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "services/pcdn_service.h"
#include "services/storage_service.h"
#include "services/storage_stand_in.h"
#include "support/api_stand_in.h"
#include "support/dialog_answers.h"
#include "support/flow_notes.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/translated_text.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/loading_widget.h"
#include "widgets/message_dialog.h"
#include "widgets/pill_button.h"
#include "widgets/rounded_container_button.h"
#include "widgets/text_link.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::tr;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// Exceptions are switched off in the parser, so a body that is no JSON comes back as a discarded
// value instead of a throw from inside the parse.
Json bodyOf(const FakeApiServer::Request& request) {
    return Json::parse(request.body.toStdString(), nullptr, false);
}

class BindWizardTest : public ::testing::Test {
protected:
    // The order matters: texts are loaded before a language is chosen, and the global and daemon
    // services exist before StorageService, which takes both by reference. A failed ASSERT here
    // makes GoogleTest skip the test body, though TearDown still runs.
    void SetUp() override {
        Registry::instance().clear();
        ASSERT_TRUE(api.folders().copyShippedConfig());
        ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
        Registry& registry = Registry::instance();
        locale = &registry.put(std::make_unique<LocaleController>());
        runTask(locale->changeLocale(QStringLiteral("en"), QStringLiteral("US")));
        global = &registry.put(std::make_unique<GlobalService>());
        registry.put<UiPort>(std::make_unique<DialogUiPort>());
        auto daemonService = std::make_unique<DaemonService>();
        // The reference is taken before the pointer is moved into the registry. The move leaves
        // the object at its address, so StorageService and the config load below can still use it.
        DaemonService& daemon = *daemonService;
        registry.put<DaemonServicePort>(std::move(daemonService));
        registry.put(std::make_unique<StorageService>(*global, daemon));
        miner = &registry.put(std::make_unique<MinerController>());
        runTask(daemon.loadDaemonConfig());
        // The window must be active, not just visible: typeCode asks the application for its focus
        // widget, and there is none while no window has the keyboard.
        navigator.setFixedSize(1400, 788);
        navigator.show();
        navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    }
    // The page goes first because its controller and services live in the registry. Deleting a
    // null page is allowed, so a test that never opened one, or reset the pointer after its own
    // delete, ends here as well.
    void TearDown() override {
        ToastHelper::dismiss();
        delete page;
        testing_support::libraryIdle(testing_support::libraryWorker());
        Registry::instance().clear();
    }

    // Opens the wizard and lets its loading end (the storage account is awaited 5 s).
    void open() {
        page = new BindPage;
        navigator.push(page);
        ASSERT_TRUE(drive([&] { return state().isLoaded(); }));
        settle();
    }
    // Lets the page's rebuilds finish: replaced steps gone, new ones shown.
    static void settle() {
        // Widgets given to deleteLater wait for control to return to the event loop, which does
        // not happen between two lines of a test. Sending the deletions by hand takes replaced
        // steps away before the new one is looked up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestClock::settle();
    }
    // Waits for a condition by alternating short real waits with 100 ms steps of the test clock,
    // and checks it before each step, so a condition that already holds moves no time. With a
    // limit of 2 s it checks at 0, 100 and so on up to 2000 ms: 21 checks and 20 steps. A
    // condition that stays false is therefore a way to let a span of time pass. The condition runs
    // many times and must bear being repeated.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = 10min) {
        for (std::chrono::milliseconds passed{0};; passed += 100ms) {
            testing_support::libraryIdle(testing_support::libraryWorker());
            waitUntil(done, 20);
            if (done()) return true;
            if (passed >= limit) return false;
            clock.advance(100ms);
        }
    }
    // Needs an open page whose controller is still registered; after a test deletes the page this
    // must not be called until the next open().
    BindPageState& state() { return page->controller().state(); }
    // Null when a step of another type is on the page, which lets callers use it both as a check
    // and as a condition for drive. A rebuild replaces the step, so a pointer taken earlier must
    // be fetched again after one.
    template <class T>
    T* step() {
        return qobject_cast<QWidget*>(page->stepView()) ? dynamic_cast<T*>(page->stepView())
                                                        : nullptr;
    }
    // A step that a rebuild put in is shown by the event loop after it is made (later in
    // a slower build): the click waits until its widget is on screen.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        // A rebuild can delete the widget during the wait. The guarded pointer turns null then,
        // which ends the wait at once instead of after ten minutes of test time, and the assertion
        // below stops the click on a dead widget.
        const QPointer<QWidget> target(widget);
        ASSERT_TRUE(drive([&] { return !target || target->isVisible(); }));
        ASSERT_TRUE(target) << "the widget went before it was shown";
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Types the e-mail and presses "Next"; the code page comes when the code was sent.
    void enterEmail(const QString& email) {
        Step1* first = step<Step1>();
        ASSERT_NE(first, nullptr);
        // keyClicks adds to the text that is there, so an address left by an earlier attempt is
        // removed first.
        first->emailInput()->clear();
        QTest::keyClicks(first->emailInput(), email);
        click(first->nextButton());
    }
    // Types the digits the way a user does: each box hands the focus on.
    void typeCode(const QString& code) {
        Step2* second = step<Step2>();
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(drive([&] { return second->codeBox(0)->isVisible(); }));
        second->codeBox(0)->setFocus();
        for (QChar digit : code) {
            // The box is found by focus, not by index, so this fails when a box does not hand the
            // focus on.
            auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_NE(box, nullptr);
            // Selecting the old digit makes the new one replace it. The tests that type a second
            // code after a refusal rely on this.
            box->selectAll();
            QTest::keyClicks(box, QString(digit));
        }
    }
    // Empty when no toast is shown, so a condition can poll it without looking for the toast
    // first.
    QString toastMessage() const {
        return ToastHelper::current() ? ToastHelper::current()->message() : QString();
    }
    // The lines end in texts such as "exit 4:" or "bindT3 status:", which the tests use to tell by
    // which path an attempt ended.
    QStringList bindLines() const {
        return logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[Bind]:"));
    }
    // A help dialog on screen (a closed one is only hidden until the loop deletes it).
    bool openHelpDialog() const {
        for (auto* dialog : navigator.findChildren<WalletHelpDialog*>())
            if (dialog->isVisible()) return true;
        return false;
    }
    Step4* openBoundWithoutAddresses();
    static void followTipLink(WalletHelpDialog* dialog);
    // Counts from the last clearRequests() on. Tests that look at one action in a longer flow
    // clear the list just before it.
    QList<FakeApiServer::Request> sent(const char* path) {
        return api.server().requestsTo(QString::fromLatin1(path));
    }
    // The edge node runs and the agent has its id: nothing starts on its own.
    void edgeOnlineWithAnAgent() {
        global->isEdgeRunning = true;
        global->isEdgeOnline = true;
        global->agentId = QStringLiteral("agent-1");
    }
    // After the page closed under a waiting request: one went to `path` and nothing of its
    // ending is shown; the controller and the server's holds go for the next row.
    void expectOneRequestAndNothingShown(const char* path) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(sent(path).size(), 1);
        EXPECT_EQ(ToastHelper::current(), nullptr);
        EXPECT_FALSE(MessageDialog::isOpen());
        // The controller keeps its state past the page. Without the removal the next row's open()
        // could find the old step and send status.
        Registry::instance().remove<BindController>();
        api.server().clearOverrides();
    }

    TestClock clock;
    ApiStandIn api;
    // Takes its folder from api and so has to be declared after it: members are built in this
    // order and destroyed in reverse.
    TrevasnStandIn library{api.folders().install()};
    LogCapture logs;
    UrlRecorder links;
    AppNavigator navigator;
    testing_support::DialogAnswers dialogAnswers;
    // Deleted by the test or by TearDown. A test that deletes it early has to set it to null, or
    // TearDown would delete it a second time.
    BindPage* page = nullptr;
    // This pointer and the two below belong to the registry and are valid from SetUp until the
    // registry is cleared in TearDown.
    LocaleController* locale = nullptr;
    GlobalService* global = nullptr;
    MinerController* miner = nullptr;
};

TEST(BindEmailRule, AcceptsTheAddressesThePatternAllows) {
    // The rows mark the edges of the rule: a last label of two letters passes (.co, .io) and one
    // letter fails, as do a missing dot after the @, a blank, a second @ and a name in non-Latin
    // letters.
    const std::pair<const char*, bool> rows[] = {
        {"user@example.com", true},
        {"first.last+tag@mail.example.co", true},
        {"a_b%c-d@x-y.io", true},
        {"", false},
        {"user@example", false},
        {"user@example.c", false},
        {"user example@example.com", false},
        {"@example.com", false},
        {"user@@example.com", false},
        {"用户@example.com", false},
    };
    for (const auto& [text, valid] : rows)
        EXPECT_EQ(BindController::validateEmail(QString::fromUtf8(text)), valid) << text;
}

TEST_F(BindWizardTest, FromNothingBoundToBoundThroughLogin) {
    // With the node marked as running and online, "Next" goes straight to the e-mail check. Left
    // unset, it would first ask to start the node.
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    open();
    // The status tells which sides are bound: 3 for none, 2 for the storage side alone, 1 for a
    // stored key whose account is known, and 0 for both.
    EXPECT_EQ(state().bindStatus(), 3);
    EXPECT_EQ(page->title()->text(), tr("bind_title"));
    EXPECT_EQ(page->subtitle()->text(), tr("bind_subtitle"));
    ASSERT_NE(step<Step1>(), nullptr);
    EXPECT_FALSE(step<Step1>()->emailInput()->isReadOnly());

    enterEmail(QStringLiteral("user@example.com"));
    ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
    ASSERT_EQ(sent("/api/network/email_verify_code").size(), 1);
    // Type 1 asks for a login code because the server knows this account; the test with a new
    // account sees type 0.
    EXPECT_EQ(bodyOf(sent("/api/network/email_verify_code").first())["type"], 1);
    Step2* second = step<Step2>();
    EXPECT_EQ(second->emailText()->text(), QStringLiteral("user@example.com"));
    EXPECT_EQ(second->statusLine()->text(), tr("bind_verify_code_sent"));
    ASSERT_NE(second->changeButton(), nullptr);
    EXPECT_EQ(second->resendButton()->text(), QStringLiteral("60 S"));
    EXPECT_FALSE(second->resendButton()->isEnabled());

    typeCode(QStringLiteral("123456"));
    EXPECT_EQ(state().getVerifyCode(), QStringLiteral("123456"));
    // The sixth digit has no next box to go to, so the last box gives up the focus.
    EXPECT_FALSE(second->codeBox(5)->hasFocus());
    click(second->loginButton());
    ASSERT_TRUE(drive([&] { return state().bindStatus() == 0; }));

    ASSERT_EQ(sent("/api/network/account_login").size(), 1);
    EXPECT_EQ(bodyOf(sent("/api/network/account_login").first())["verify_code"], "123456");
    // An existing account logs in. Registering is the other branch, taken when the account query
    // finds nobody.
    EXPECT_TRUE(sent("/api/network/register").isEmpty());
    EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), QStringLiteral("pcdn-key-user-0001"));
    EXPECT_TRUE(library.methods().contains(QStringLiteral("sign")));
    ASSERT_EQ(sent("/api/v2/device/binding").size(), 1);
    const Json binding = bodyOf(sent("/api/v2/device/binding").first());
    // The binding request carries the storage code as its hash, together with a signature made by
    // the library; the same code is then kept in the preferences.
    EXPECT_EQ(binding["hash"], "T3-7F2K9Q");
    EXPECT_FALSE(binding["signature"].get<std::string>().empty());
    EXPECT_EQ(PreferencesHelper::value(Prefs::userCode), QStringLiteral("T3-7F2K9Q"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::userAddress), QStringLiteral("user@example.com"));
    EXPECT_EQ(miner->account(), QStringLiteral("user@example.com"));

    // The status reaches 0 before the rebuild has put the last step in, hence a second wait.
    ASSERT_TRUE(drive([&] { return step<Step4>() != nullptr; }));
    EXPECT_EQ(page->title()->text(), tr("bind_title3"));
    EXPECT_EQ(step<Step4>()->accountText()->text(), QStringLiteral("user@example.com"));
    EXPECT_EQ(step<Step4>()->walletTitle()->text(), tr("bind_wallet2"));
    EXPECT_TRUE(bindLines().filter(QStringLiteral("bindT3 status:")).size() == 1);

    // No log line shows the verification code; no line of the wizard the key or the
    // storage binding code either.
    for (const QString& line : logs.messages() + LogCapture::plainTextLines())
        EXPECT_FALSE(line.contains(QLatin1String("123456"))) << line.toStdString();
    for (const QString& line : bindLines()) {
        for (const char* secret : {"pcdn-key-user-0001", "T3-7F2K9Q"})
            EXPECT_FALSE(line.contains(QLatin1String(secret)))
                << secret << " in " << line.toStdString();
    }
}

// "bind_change" on the code step goes back to the email step, open for a new address,
// with the code typed so far gone.
TEST_F(BindWizardTest, ChangeGoesBackToTheEmailStepAndDropsTheCode) {
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    open();
    enterEmail(QStringLiteral("user@example.com"));
    ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
    // Three of the six digits are typed, so the empty code checked further down shows that going
    // back clears a half-typed entry too.
    typeCode(QStringLiteral("123"));
    ASSERT_NE(step<Step2>()->changeButton(), nullptr);
    EXPECT_EQ(step<Step2>()->changeButton()->text(), tr("bind_change"));
    click(step<Step2>()->changeButton());
    ASSERT_TRUE(drive([&] { return step<Step1>() != nullptr; }));
    EXPECT_FALSE(step<Step1>()->emailInput()->isReadOnly());
    EXPECT_TRUE(state().getVerifyCode().isEmpty());
    EXPECT_TRUE(sent("/api/network/account_login").isEmpty());
}

TEST_F(BindWizardTest, ANewAccountRegistersAfterAWrongCodeAndTheResendCountdown) {
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    open();
    // Characters that a query must carry encoded reach the server as typed.
    const QString email = QStringLiteral("new+user%41@example.com");
    enterEmail(email);
    ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
    ASSERT_EQ(sent("/api/network/account_exists").size(), 1);
    EXPECT_EQ(sent("/api/network/account_exists").first().queryValue(QStringLiteral("account")),
              email);
    EXPECT_EQ(bodyOf(sent("/api/network/email_verify_code").first())["type"], 0);

    Step2* second = step<Step2>();
    // The countdown: pressing resend while it runs does nothing.
    const auto codesAsked = [&] { return sent("/api/network/email_verify_code").size(); };
    EXPECT_EQ(second->resendButton()->text(), QStringLiteral("60 S"));
    // The clock is advanced directly here, not through drive, because the label is checked to the
    // second: 1 s gives 59, another 58 s make 59 passed and leave 1, and the last second makes 60
    // and frees the button.
    clock.advance(1s);
    EXPECT_EQ(second->resendButton()->text(), QStringLiteral("59 S"));
    // Calls the controller itself, since the disabled button would swallow a click; the refusal
    // has to come from the controller's own check.
    page->controller().resendVerifyCode(second);
    clock.advance(58s);
    EXPECT_EQ(second->resendButton()->text(), QStringLiteral("1 S"));
    EXPECT_EQ(codesAsked(), 1);
    clock.advance(1s);
    EXPECT_EQ(second->resendButton()->text(), tr("bind_resend"));
    EXPECT_TRUE(second->resendButton()->isEnabled());
    click(second->resendButton());
    // The request reaches the server before its reply is handled. Waiting for send status 2 as
    // well makes sure that the new countdown has begun when the label is read.
    ASSERT_TRUE(drive([&] { return codesAsked() == 2 && state().codeSendStatus() == 2; }));
    EXPECT_EQ(second->resendButton()->text(), QStringLiteral("60 S"));
    EXPECT_TRUE(state().getVerifyCode().isEmpty());

    typeCode(QStringLiteral("000000"));
    click(step<Step2>()->loginButton());
    // The register request is seen before its refusal, so the wait also asks for the toast that
    // the refusal brings.
    ASSERT_TRUE(
        drive([&] { return !sent("/api/network/register").isEmpty() && ToastHelper::current(); }));
    EXPECT_EQ(toastMessage(), QStringLiteral("invalid verification code"));
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    EXPECT_EQ(ToastHelper::current()->config().duration, 5s);
    EXPECT_EQ(bodyOf(sent("/api/network/register").first())["account"], email.toStdString());
    EXPECT_EQ(bindLines().filter(QStringLiteral("exit 3:")).size(), 1);
    EXPECT_EQ(state().currentStep(), 2);
    ASSERT_NE(step<Step2>(), nullptr);

    // The page stayed on the code step, so the same widgets take the second code and its digits
    // replace the zeros.
    typeCode(QStringLiteral("654321"));
    click(second->loginButton());
    ASSERT_TRUE(drive([&] { return state().bindStatus() == 0; }));
    // The key of a fresh registration differs from the one a login returns, which shows that it
    // came from the register reply.
    EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), QStringLiteral("pcdn-key-new-0001"));
    EXPECT_EQ(sent("/api/v2/device/binding").size(), 1);
}

TEST_F(BindWizardTest, TheLoadingWizardShowsTheLargeSpinner) {
    page = new BindPage;
    navigator.push(page);
    // Checked right after the push, before the clock moves: drive could let the loading end and
    // replace the spinner.
    ASSERT_FALSE(state().isLoaded());
    auto* ring = page->stepView()->findChild<LoadingWidget*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->radius(), 20);
    EXPECT_EQ(ring->strokeWidth(), 2);
    ASSERT_TRUE(drive([&] { return state().isLoaded(); }));
}

TEST_F(BindWizardTest, AnEmptyStorageCodeRegistersTheStorageUserFirst) {
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    // An empty code is a valid reply, not a refusal. It means that the storage side has no user
    // yet.
    api.server().setData(QStringLiteral("/api/v1/user/code"), Json{{"code", ""}});
    open();
    enterEmail(QStringLiteral("user@example.com"));
    ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
    typeCode(QStringLiteral("123456"));
    click(step<Step2>()->loginButton());
    ASSERT_TRUE(drive([&] { return state().bindStatus() == 0; }));
    EXPECT_EQ(sent("/api/v1/storage/register_with_test4").size(), 1);
    // The code query gave an empty string, so this hash can only have come after the registration
    // step.
    EXPECT_EQ(bodyOf(sent("/api/v2/device/binding").first())["hash"], "T3-7F2K9Q");
}

TEST_F(BindWizardTest, AStorageSideAlreadyBoundEndsWithTheKeyAndARefresh) {
    // Set before open(), because the loading decides the status from it. No PCDN key is stored,
    // which makes this status 2.
    miner->account = QStringLiteral("user@example.com");
    open();
    EXPECT_EQ(state().bindStatus(), 2);
    EXPECT_EQ(page->title()->text(), tr("bind_title2"));
    ASSERT_NE(step<Step1>(), nullptr);
    EXPECT_TRUE(step<Step1>()->emailInput()->isReadOnly());
    EXPECT_EQ(step<Step1>()->emailInput()->text(), QStringLiteral("user@example.com"));

    // The storage node is stopped, but a bound storage side asks nothing about it.
    click(step<Step1>()->nextButton());
    ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
    EXPECT_FALSE(MessageDialog::isOpen());
    // The address is fixed by the bound storage side, so the code step offers no way back to
    // change it.
    EXPECT_EQ(step<Step2>()->changeButton(), nullptr);
    typeCode(QStringLiteral("123456"));
    click(step<Step2>()->loginButton());
    ASSERT_TRUE(drive([&] { return state().bindStatus() == 0; }));
    EXPECT_EQ(bindLines().filter(QStringLiteral("exit 4:")).size(), 1);
    // The storage side needs no second binding: the attempt ends at "exit 4:" once the key is
    // stored, without a signature or a binding request.
    EXPECT_FALSE(library.methods().contains(QStringLiteral("sign")));
    EXPECT_TRUE(sent("/api/v2/device/binding").isEmpty());
    EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), QStringLiteral("pcdn-key-user-0001"));
}

TEST_F(BindWizardTest, RefusalsAfterTheKeyWasBoundKeepTheCodePageAndSayWhy) {
    // One refusal and what it must leave behind. The fields signs and binds say whether the
    // attempt got as far as asking for a signature and sending the binding request, even if that
    // very call was the one refused.
    struct Row {
        const char* name;
        std::function<void(FakeApiServer&, const TrevasnStandIn&)> refuse;
        QString toast;
        const char* logged;  // the line of the wizard's log that ends the attempt
        bool signs;
        bool binds;
    };
    // The refusal is in the body: HTTP status 200 with code 500, so the wizard has to read the
    // reply's own code. The path is captured by value because the returned function runs after
    // this one has ended.
    const auto busy = [](const char* path) {
        return [path](FakeApiServer& server, const TrevasnStandIn&) {
            server.setReply(QString::fromLatin1(path),
                            {200, {}, R"({"code":500,"msg":"server busy","data":null})"});
        };
    };
    const Row rows[] = {
        {"storage code query refused", busy("/api/v1/user/code"), QStringLiteral("server busy"),
         "exit 5:", false, false},
        {"signing refused",
         [](FakeApiServer&, const TrevasnStandIn& lib) {
             lib.setRules(Json{{"sign", Json{{"code", -993}, {"msg", "private key error"}}}});
         },
         QStringLiteral("[-993]private key error"), "bindT3 status:", true, false},
        // A refusal whose message is no text: the storage binding's error, not the step's.
        {"signing refused without a text",
         [](FakeApiServer&, const TrevasnStandIn& lib) {
             lib.setRules(Json{{"sign", Json{{"raw", R"({"code":-993,"msg":7})"}}}});
         },
         QStringLiteral("error: the signature reply's \"msg\" is no text: 7"),
         "exit 11 binging error:", true, false},
        {"binding refused", busy("/api/v2/device/binding"), QStringLiteral("[500]server busy"),
         "exit 7 binging error:", true, true},
        {"storage registration refused",
         [busy](FakeApiServer& server, const TrevasnStandIn& lib) {
             // The registration is asked for only when the code is empty, so this row needs both
             // overrides to reach the refusal.
             server.setData(QStringLiteral("/api/v1/user/code"), Json{{"code", ""}});
             busy("/api/v1/storage/register_with_test4")(server, lib);
         },
         QStringLiteral("server busy"), "exit 6:", false, false},
    };
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        api.server().clearOverrides();
        api.server().clearRequests();
        // Rules set for one row stay in force until replaced; an empty object takes back the
        // refused signature before the next row.
        library.setRules(Json::object());
        row.refuse(api.server(), library);
        logs.clear();
        ToastHelper::dismiss();
        // The library's list of calls runs on over the rows, unlike the request list cleared
        // above, so the row's own calls are counted as a difference.
        const qsizetype signsBefore = library.methods().count(QStringLiteral("sign"));
        // The first row opens the wizard. After a refusal the page stays on the code step, so
        // later rows go on from there and skip the e-mail.
        if (!page) open();
        if (step<Step1>()) {
            enterEmail(QStringLiteral("user@example.com"));
            ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
        }
        // The code page is shown before it takes the code (a rebuild may still be due).
        ASSERT_TRUE(drive([&] {
            settle();
            return step<Step2>() != nullptr && step<Step2>()->loginButton()->isVisible();
        }));
        typeCode(QStringLiteral("123456"));
        click(step<Step2>()->loginButton());
        // The toast and the log line need not come at the same moment. Waiting for both keeps the
        // checks below from running halfway through the attempt.
        ASSERT_TRUE(drive([&] {
            return toastMessage() == row.toast &&
                   !bindLines().filter(QString::fromLatin1(row.logged)).isEmpty();
        })) << toastMessage().toStdString();
        EXPECT_TRUE(bindLines().filter(QStringLiteral("exit 8:")).isEmpty());
        EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
        // The key was stored before the refused call and is not rolled back, yet the status stays
        // away from 0 because the storage side is still unbound.
        EXPECT_EQ(PreferencesHelper::value(Prefs::bindKey), QStringLiteral("pcdn-key-user-0001"));
        EXPECT_EQ(library.methods().count(QStringLiteral("sign")) - signsBefore, row.signs ? 1 : 0);
        EXPECT_EQ(sent("/api/v2/device/binding").size(), row.binds ? 1 : 0);
        EXPECT_NE(state().bindStatus(), 0);
        EXPECT_EQ(state().currentStep(), 2);
        ASSERT_NE(step<Step2>(), nullptr);
    }
}

TEST_F(BindWizardTest, ARefusedCodeRequestStaysOnTheEmailStepAndSaysWhy) {
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    api.server().setReply(QStringLiteral("/api/network/email_verify_code"),
                          {200, {}, R"({"code":429,"msg":"too many codes","data":null})"});
    open();
    enterEmail(QStringLiteral("user@example.com"));
    // Send status 3 means the code request was refused; 2 is the value after a code was sent.
    ASSERT_TRUE(drive([&] { return state().codeSendStatus() == 3; }));
    EXPECT_EQ(state().codeSendError(), QStringLiteral("too many codes"));
    EXPECT_EQ(toastMessage(), QStringLiteral("too many codes"));
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    EXPECT_EQ(state().currentStep(), 1);
    // A move to the code step would show only after a rebuild, so pending rebuilds are finished
    // before the step is looked at again.
    settle();
    EXPECT_NE(step<Step1>(), nullptr);
    EXPECT_EQ(sent("/api/network/email_verify_code").size(), 1);
}

// "Next" runs once at a time: a second tap (or Enter) while the code request waits sends
// nothing more and the button shows it busy. A refused e-mail starts no automatic PCDN start.
TEST_F(BindWizardTest, NextRunsOnceAtATimeAndARefusedTapStartsNoPcdnStart) {
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    // With the service registered and the status idle, an automatic start would be possible, so
    // the unchanged status after the refused tap says something.
    Registry::instance().put(std::make_unique<PCDNService>(*global));
    global->pcdnStatus = PcdnStatus::idle;
    open();
    enterEmail(QStringLiteral("not an address"));
    EXPECT_EQ(toastMessage(), tr("bind_email_format_error"));
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle) << "a refused tap starts nothing";

    global->agentId = QStringLiteral("agent-1");  // no automatic start from here on
    // Holding the reply keeps the button in its busy state long enough to be looked at and pressed
    // again.
    api.server().delay(QStringLiteral("/api/network/email_verify_code"), 1500);
    enterEmail(QStringLiteral("user@example.com"));
    Step1* first = step<Step1>();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->nextButton()->isEnabled());
    EXPECT_TRUE(first->nextButton()->property("busy").toBool());
    // Enter in the field is the second way to trigger "Next" and must be stopped by the same guard
    // as the disabled button.
    QTest::keyClick(first->emailInput(), Qt::Key_Return);
    ASSERT_TRUE(drive([&] { return state().currentStep() == 2; }));
    EXPECT_EQ(sent("/api/network/email_verify_code").size(), 1);
}

// The wizard's full-width buttons are the accent boxes of 306 × 45, rounded as pills.
TEST_F(BindWizardTest, TheFullWidthButtonsAreTheAccentBoxes) {
    open();
    // This code step is built directly on the controller, outside the page, so that both buttons
    // can be measured without sending a code.
    Step2 second(page->controller(), true);
    const std::pair<const char*, RoundedContainerButton*> buttons[] = {
        {"next", step<Step1>() ? step<Step1>()->nextButton() : nullptr},
        {"login", second.loginButton()},
    };
    for (const auto& [name, button] : buttons) {
        SCOPED_TRACE(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSize(306, 45));
        // The box is 306 wide, so the panel has to be at least 306 + 56 = 362 wide to hold it with
        // 28 on either side.
        EXPECT_LE(button->width(), BindPage::kPanelWidth - 2 * 28);
    }
    // The resend button has the accent button's small size.
    EXPECT_EQ(second.resendButton()->size(), QSize(102, 41));
}

// A change of language rebuilds the page in the new language and keeps what was typed.
TEST_F(BindWizardTest, ALanguageSwitchKeepsTheTypedEmail) {
    struct Row {
        const char *language, *country, *typed;
    };
    // The rows hold a full address, one that would not pass the check, and nothing. The last
    // follows a row with text, so an old entry coming back would be noticed.
    const Row rows[] = {
        {"zh", "CN", "user@example.com"}, {"en", "US", "half-typed@exa"}, {"zh", "CN", ""}};
    open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        Step1* first = step<Step1>();
        ASSERT_NE(first, nullptr);
        first->emailInput()->clear();
        QTest::keyClicks(first->emailInput(), QString::fromUtf8(row.typed));
        runTask(locale->changeLocale(QString::fromLatin1(row.language),
                                     QString::fromLatin1(row.country)));
        settle();
        // The language change has replaced the step, so the pointer from the top of the loop must
        // not be used any more.
        Step1* rebuilt = step<Step1>();
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(rebuilt->emailInput()->text(), QString::fromUtf8(row.typed));
        EXPECT_EQ(rebuilt->emailInput()->placeholderText(), tr("bind_input_email"));
    }
}

TEST_F(BindWizardTest, AFailedOwnerQueryStillBindsWithoutAnAccount) {
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    // Only the query for the device's owner is refused; the other paths keep their usual replies.
    api.server().setReply(QStringLiteral("/api/v2/device/query_code"),
                          {200, {}, R"({"code":500,"msg":"server busy","data":null})"});
    open();
    enterEmail(QStringLiteral("user@example.com"));
    ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
    typeCode(QStringLiteral("123456"));
    click(step<Step2>()->loginButton());
    ASSERT_TRUE(
        drive([&] { return !bindLines().filter(QStringLiteral("bindT3 status:")).isEmpty(); }));
    EXPECT_EQ(sent("/api/v2/device/query_code").size(), 1);
    EXPECT_EQ(sent("/api/v2/device/binding").size(), 1);
    // The code is stored although the owner is unknown, and the address stays empty: a failed
    // owner query costs the account's name but not the binding.
    EXPECT_EQ(PreferencesHelper::value(Prefs::userCode), QStringLiteral("T3-7F2K9Q"));
    EXPECT_EQ(PreferencesHelper::value(Prefs::userAddress), QString());
}

// The loading waits up to five seconds for the storage account; a controller that goes
// meanwhile ends that wait, and the loading with it, there and then.
TEST_F(BindWizardTest, TheAccountWaitEndsWhenTheControllerGoes) {
    // Built directly, without page or registry, so that the test alone decides when it is
    // destroyed.
    auto controller = std::make_unique<BindController>(*global, *miner);
    testing_support::TaskProbe<bool> loading(testing_support::ended(controller->init()));
    // No account is set and the clock is not moved, so the loading is still waiting. The clock
    // also stands still up to the last check: only the controller's end can have finished the
    // task.
    ASSERT_FALSE(loading.done());
    controller.reset();
    EXPECT_TRUE(loading.done());
}

// A stored PCDN key without a bound storage side: the key's account, read-only, when the
// server knows it; else the editable e-mail step.
TEST_F(BindWizardTest, AStoredKeyShowsItsAccountOrAnEditableEmailStep) {
    struct Row {
        const char* name;
        bool accountKnown;
        int status;
        const char* title;
        bool readOnly;
        const char* email;
    };
    const Row rows[] = {
        {"account known", true, 1, "bind_title2", true, "user@example.com"},
        {"account unknown", false, 3, "bind_title", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The page is deleted before the controller it uses is removed. With both gone, open()
        // loads the wizard anew from the stored key instead of showing the previous row's state.
        delete page;
        page = nullptr;
        Registry::instance().remove<BindController>();
        api.server().clearOverrides();
        // The known case needs no override, because the server's usual reply already names the
        // account.
        if (!row.accountKnown)
            api.server().setReply(QStringLiteral("/api/network/user_by_key"),
                                  {200, {}, R"({"code":404,"msg":"no such key","data":null})"});
        // Stored before open(), since the loading reads the key and asks the server whose it is.
        ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("bindKey"),
                                                 QStringLiteral("pcdn-key-user-0001")));
        open();
        EXPECT_EQ(state().bindStatus(), row.status);
        EXPECT_EQ(page->title()->text(), tr(row.title));
        ASSERT_NE(step<Step1>(), nullptr);
        EXPECT_EQ(step<Step1>()->emailInput()->isReadOnly(), row.readOnly);
        EXPECT_EQ(step<Step1>()->emailInput()->text(), QString::fromLatin1(row.email));
    }
}

// The server learns the stored key's account later: the status moves on first and the
// read-only e-mail follows the account that comes with it.
TEST_F(BindWizardTest, TheReadOnlyEmailIsTheAccountLearnedLast) {
    api.server().setReply(QStringLiteral("/api/network/user_by_key"),
                          {200, {}, R"({"code":404,"msg":"no such key","data":null})"});
    ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("bindKey"),
                                             QStringLiteral("pcdn-key-user-0001")));
    open();
    // The key is stored but its account is unknown, so the wizard starts as if nothing were bound,
    // with an editable field.
    ASSERT_EQ(state().bindStatus(), 3);
    api.server().clearOverrides();
    // Asks again on the open page, now with the server's usual reply. The step is already built,
    // so its field has to follow the account as well as the change to read-only.
    runTask(page->controller().getPageInfoStatus());
    settle();
    ASSERT_EQ(state().bindStatus(), 1);
    ASSERT_NE(step<Step1>(), nullptr);
    EXPECT_TRUE(step<Step1>()->emailInput()->isReadOnly());
    EXPECT_EQ(step<Step1>()->emailInput()->text(), QStringLiteral("user@example.com"));
}

TEST_F(BindWizardTest, AStoppedStorageNodeIsStartedBeforeTheEmailIsChecked) {
    // The node is neither running nor online here, which is what makes "Next" ask for a start.
    open();
    // Cancelled: no code, no toast.
    dialogAnswers.answerNext(DialogChoice::cancel);
    click(step<Step1>()->nextButton());
    // Nothing can be waited for when nothing should happen, so two seconds of test time are let
    // pass before the absence of a toast is checked.
    drive([] { return false; }, 2s);
    EXPECT_EQ(dialogAnswers.lastAnswered().title, QStringLiteral("msg_dialog_start_continue"));
    EXPECT_EQ(dialogAnswers.lastAnswered().message, QStringLiteral("bind_no_start_node"));
    EXPECT_EQ(dialogAnswers.lastAnswered().iconType, DialogIconType::error);
    EXPECT_EQ(ToastHelper::current(), nullptr);
    EXPECT_FALSE(library.methods().contains(QStringLiteral("startDaemon")));

    // Confirmed: the node starts, and only then is the empty e-mail refused.
    dialogAnswers.answerNext(DialogChoice::confirm);
    // The field is still empty. An error about it now, and none after the cancelled start, shows
    // that the address is checked only once the node runs.
    click(step<Step1>()->nextButton());
    ASSERT_TRUE(drive([&] { return ToastHelper::current() != nullptr; }));
    EXPECT_TRUE(library.methods().contains(QStringLiteral("startDaemon")));
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_EQ(toastMessage(), tr("bind_email_empty_error"));
    EXPECT_TRUE(sent("/api/network/email_verify_code").isEmpty());

    ToastHelper::dismiss();
    // The node is running by now, so no dialog is answered in advance; the address check comes
    // directly.
    enterEmail(QStringLiteral("not-an-address"));
    ASSERT_TRUE(drive([&] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(toastMessage(), tr("bind_email_format_error"));
    EXPECT_EQ(state().currentStep(), 1);
}

// A confirmed start that leaves the storage node not running, or running but not online,
// ends the e-mail step with a log line: no code is sent and the page stays.
TEST_F(BindWizardTest, AConfirmedStartThatLeavesTheNodeOfflineEndsTheEmailStep) {
    // The rules tell the library how its start goes wrong, and the logged line must carry both
    // flags as the failed start left them.
    struct Row {
        const char* name;
        Json rules;
        const char* logged;
    };
    const Row rows[] = {
        {"the start fails",
         {{"startDaemon", {{"fail", true}}}},
         "onCreateEmail: _startAction:isEdgeRunning=false;isEdgeOnline=false"},
        {"the node never comes online",
         {{"daemon", {{"neverOnline", true}}}},
         "onCreateEmail: _startAction:isEdgeRunning=true;isEdgeOnline=false"},
    };
    open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the previous row's rules as a whole, so the second row's start succeeds and
        // only the going online fails.
        library.setRules(row.rules);
        logs.clear();
        dialogAnswers.answerNext(DialogChoice::confirm);  // start it
        dialogAnswers.answerNext(DialogChoice::confirm);  // the start's result
        // The address is valid, so it cannot be what stops the step; the missing code request has
        // to come from the node's state.
        enterEmail(QStringLiteral("user@example.com"));
        ASSERT_TRUE(drive([&] { return !bindLines().filter(QLatin1String(row.logged)).isEmpty(); }))
            << bindLines().join('|').toStdString();
        EXPECT_TRUE(library.methods().contains(QStringLiteral("startDaemon")));
        EXPECT_TRUE(sent("/api/network/email_verify_code").isEmpty());
        EXPECT_EQ(state().currentStep(), 1);
        EXPECT_NE(step<Step1>(), nullptr);
        EXPECT_EQ(toastMessage(), QString());
        // A dialog still open would carry over into the next row and could take the answers queued
        // for it.
        ASSERT_TRUE(drive([] { return !MessageDialog::isOpen(); }));
    }
}

TEST_F(BindWizardTest, TheBoundPageShortensLongAddressesAndCopiesThemWhole) {
    // An account on the storage side and a stored key together give status 0, so open() leads
    // straight to the bound page.
    miner->account = QStringLiteral("user@example.com");
    ASSERT_TRUE(PreferencesHelper::setString(QStringLiteral("bindKey"), QStringLiteral("key-1")));
    // The lengths lie on both sides of the limit: 2 + 28 = 30 characters are shown whole, 6 + 25 =
    // 31 are shortened.
    const QString usdc30 = QStringLiteral("0x") + QString(28, QLatin1Char('a'));
    const QString wallet31 = QStringLiteral("zelto1") + QString(25, QLatin1Char('b'));
    api.server().setData(QStringLiteral("/api/network/user_by_key"),
                         Json{{"address", wallet31.toStdString()},
                              {"account", "other@example.com"},
                              {"address_eth", usdc30.toStdString()}});
    // A different address from the server's, so that the label shows which of the two sources was
    // used.
    miner->walletAddress = QStringLiteral("zelto1-from-the-revenue-record");
    open();
    ASSERT_EQ(state().bindStatus(), 0);
    settle();
    Step4* bound = step<Step4>();
    ASSERT_NE(bound, nullptr);
    // The storage record wins for the account, the server's user information for the wallet.
    EXPECT_EQ(bound->accountText()->text(), QStringLiteral("user@example.com"));
    EXPECT_EQ(bound->usdcText()->text(), usdc30);
    EXPECT_EQ(bound->walletText()->text(),
              wallet31.left(15) + QStringLiteral("......") + wallet31.right(15));
    // 15 + 6 + 15 = 36: at this length the shortened form is longer than the 31 characters it
    // stands for, and the rule applies all the same.
    EXPECT_EQ(bound->walletText()->text().size(), 36);
    EXPECT_FALSE(bound->usdcWhy()->isVisible());

    click(bound->walletCopy());
    // The copy must take the stored address, not the label's text with its dots.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), wallet31);
    ASSERT_NE(ToastHelper::current(), nullptr);
    EXPECT_EQ(ToastHelper::current()->message(), tr("copied_clipboard"));
    EXPECT_EQ(ToastHelper::current()->title(), tr("bind_wallet"));
}

// Shown again, the bound page asks the server once more and shows what it learns; the
// other pages are left as they are.
TEST_F(BindWizardTest, OnlyTheBoundPageIsRefreshedOnBecomingVisible) {
    struct Row {
        const char* name;
        bool storageBound;
        int status;
        bool refreshed;
    };
    const Row rows[] = {
        {"bound", true, 0, true},
        {"key only", false, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        delete page;
        page = nullptr;
        Registry::instance().remove<BindController>();
        // Without a storage account the same key gives status 1, the row where becoming visible
        // must ask nothing.
        miner->account = row.storageBound ? QStringLiteral("user@example.com") : QString();
        api.server().clearOverrides();
        ASSERT_TRUE(
            PreferencesHelper::setString(QStringLiteral("bindKey"), QStringLiteral("key-1")));
        api.server().setData(
            QStringLiteral("/api/network/user_by_key"),
            Json{
                {"address", "zelto1-first"}, {"account", "user@example.com"}, {"address_eth", ""}});
        open();
        ASSERT_EQ(state().bindStatus(), row.status);
        if (row.refreshed) {
            ASSERT_EQ(step<Step4>()->walletText()->text(), QStringLiteral("zelto1-first"));
        }
        page->hide();
        // Forgets the requests of the loading, so that one found later can only come from the page
        // being shown again.
        api.server().clearRequests();
        api.server().clearOverrides();
        api.server().setData(
            QStringLiteral("/api/network/user_by_key"),
            Json{
                {"address", "zelto1-later"}, {"account", "user@example.com"}, {"address_eth", ""}});
        page->show();
        // For the unbound row this runs through its full ten seconds, which gives an unwanted
        // request time to appear.
        const bool asked = drive([&] { return !sent("/api/network/user_by_key").isEmpty(); }, 10s);
        EXPECT_EQ(asked, row.refreshed);
        if (!row.refreshed) continue;
        ASSERT_TRUE(drive(
            [&] {
                // The label changes only after the reply and perhaps a rebuild, so pending
                // rebuilds are finished on each check and the step is fetched anew.
                settle();
                return step<Step4>() &&
                       step<Step4>()->walletText()->text() == QStringLiteral("zelto1-later");
            },
            5s));
    }
}

// The bound page of an account with neither wallet address.
Step4* BindWizardTest::openBoundWithoutAddresses() {
    miner->account = QStringLiteral("user@example.com");
    // An EXPECT, because GoogleTest's ASSERT macros return nothing and cannot be used in a
    // function with a result. Callers check the returned step for null instead.
    EXPECT_TRUE(PreferencesHelper::setString(QStringLiteral("bindKey"), QStringLiteral("key-1")));
    api.server().setData(
        QStringLiteral("/api/network/user_by_key"),
        Json{{"address", ""}, {"account", "user@example.com"}, {"address_eth", ""}});
    open();
    return step<Step4>();
}

// The link in a help dialog's tip, reached by the Tab key and pressed with Enter.
void BindWizardTest::followTipLink(WalletHelpDialog* dialog) {
    // The tip needs the focus first: the Tab key then moves to the link inside the text and Enter
    // follows it.
    QLabel* tip = dialog->tip();
    tip->setFocus();
    QTest::keyClick(tip, Qt::Key_Tab);
    QTest::keyClick(tip, Qt::Key_Return);
}

TEST_F(BindWizardTest, MissingAddressesOfferTheirHelpDialogs) {
    Step4* bound = openBoundWithoutAddresses();
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->walletTitle()->text(), tr("bind_wallet"));
    // There is no address to copy, so the button is hidden and the question link takes its place.
    EXPECT_FALSE(bound->walletCopy()->isVisible());

    click(bound->walletWhy());
    auto dialogs = navigator.findChildren<WalletHelpDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    // A tap outside the panel closes it and opens nothing.
    QTest::mouseClick(dialogs.first(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return !openHelpDialog(); }));

    click(bound->usdcWhy());
    dialogs = navigator.findChildren<WalletHelpDialog*>();
    // The dialog closed before may still await its deletion, so the number is not checked; the
    // newest child comes last in the list.
    ASSERT_FALSE(dialogs.isEmpty());
    followTipLink(dialogs.last());
    ASSERT_TRUE(waitUntil([&] { return !openHelpDialog(); }));
    // One opened address in the whole test also confirms that the tap outside the first dialog
    // opened none.
    ASSERT_EQ(links.opened.size(), 1);
    EXPECT_EQ(links.opened.first(), QUrl(AppConfig::usdcWalletUrlEn()));
}

// The earning wallet's help dialog links to the page where the wallet is bound.
TEST_F(BindWizardTest, TheWalletHelpLinkOpensTheWalletPage) {
    Step4* bound = openBoundWithoutAddresses();
    ASSERT_NE(bound, nullptr);
    click(bound->walletWhy());
    auto dialogs = navigator.findChildren<WalletHelpDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    followTipLink(dialogs.first());
    ASSERT_TRUE(waitUntil([&] { return !openHelpDialog(); }));
    ASSERT_EQ(links.opened.size(), 1);
    // The English address is expected because SetUp chose that language.
    EXPECT_EQ(links.opened.first(), QUrl(AppConfig::walletUrlEn()));
}

// The wizard's waiting actions, each tapped twice while the server holds its reply and
// the page closed before the reply: one request went, and its ending showed nothing.
TEST_F(BindWizardTest, EachWaitingActionTappedTwiceWithThePageClosedRunsOnceAndShowsNothing) {
    edgeOnlineWithAnAgent();
    // The function tapTwice brings the wizard to the step, has the server hold its reply and
    // triggers the action two times in a row.
    struct Row {
        const char* name;
        const char* path;
        std::function<void()> tapTwice;
    };
    const QString email = QStringLiteral("new+user%41@example.com");
    const Row rows[] = {
        {"email step: Next", "/api/network/email_verify_code",
         [&] {
             api.server().delay(QStringLiteral("/api/network/email_verify_code"), 800);
             enterEmail(email);
             // Sent directly, not through click(), so that the second tap follows at once while
             // the first request is still out.
             QTest::mouseClick(step<Step1>()->nextButton(), Qt::LeftButton);
         }},
        // The first code's request is forgotten so that only the resent one is counted.
        {"code step: resend", "/api/network/email_verify_code",
         [&] {
             enterEmail(email);
             ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
             // The countdown of 60 s takes 600 steps of 100 ms, well inside the two minutes
             // allowed.
             ASSERT_TRUE(drive([&] { return state().canResend(); }, 2min));
             api.server().clearRequests();
             api.server().delay(QStringLiteral("/api/network/email_verify_code"), 800);
             click(step<Step2>()->resendButton());
             QTest::mouseClick(step<Step2>()->resendButton(), Qt::LeftButton);
         }},
        {"code step: the code's submit", "/api/network/register",
         [&] {
             // The account is new to the server, which is why submitting the code leads to the
             // register path.
             enterEmail(email);
             ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
             api.server().delay(QStringLiteral("/api/network/register"), 800);
             typeCode(QStringLiteral("654321"));
             click(step<Step2>()->loginButton());
             QTest::mouseClick(step<Step2>()->loginButton(), Qt::LeftButton);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        api.server().clearRequests();
        row.tapTwice();
        // The page may go only after the request has arrived; closed earlier, it could keep the
        // request from being sent at all.
        ASSERT_TRUE(drive([&] { return !sent(row.path).isEmpty(); }, 10s));
        delete page;
        page = nullptr;
        // Lets five seconds pass so that the held reply comes in with no page left to show it.
        drive([] { return false; }, 5s);
        expectOneRequestAndNothingShown(row.path);
    }
}

// The wizard's two waiting actions while the server holds its reply: with the page closed
// a refusal that comes then shows nothing (the page's toast is dropped and noted); with
// the wizard's controller gone too the reply is dropped whatever it says. One request
// went either way.
TEST_F(BindWizardTest, EachWaitingActionEndsWithItsPageOrItsController) {
    edgeOnlineWithAnAgent();
    struct Row {
        const char* name;
        const char* path;
        bool controllerGone;  // else only the page closed
    };
    const Row rows[] = {
        {"email step: Next, the page closed", "/api/network/email_verify_code", false},
        {"email step: Next, the controller gone", "/api/network/email_verify_code", true},
        {"code step: the code's submit, the page closed", "/api/network/register", false},
        {"code step: the code's submit, the controller gone", "/api/network/register", true},
    };
    const QString email = QStringLiteral("new+user%41@example.com");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        const QString path = QString::fromLatin1(row.path);
        // Derived from the path: "/api/network/register" belongs to the code step, and the other
        // path to the e-mail step.
        const bool codeStep = path.endsWith(QStringLiteral("/register"));
        if (codeStep) {
            // The way to the code step sends a code request of its own, so it is done before the
            // list is cleared and the reply held.
            enterEmail(email);
            ASSERT_TRUE(drive([&] { return step<Step2>() != nullptr; }));
        }
        api.server().clearRequests();
        // The held reply is a refusal because a refusal would normally raise a toast; a success
        // might show nothing in any case.
        api.server().delay(path, 800, {200, {}, R"({"code":500,"msg":"try later","data":null})"});
        // Set up before the action, so that a note written at any point of the waiting flow is
        // caught.
        FlowNotes notes;
        if (codeStep) {
            typeCode(QStringLiteral("654321"));
            click(step<Step2>()->loginButton());
        } else {
            enterEmail(email);
        }
        ASSERT_TRUE(drive([&] { return !sent(row.path).isEmpty(); }, 10s));
        delete page;
        page = nullptr;
        // The page went first, as it uses the controller. Removing the controller now ends the
        // waiting action from its owner's side.
        if (row.controllerGone) Registry::instance().remove<BindController>();
        ASSERT_TRUE(drive(
            [&] {
                // The note marks the moment when the late reply was dropped: for a missing owner
                // if the controller is gone, for a missing view otherwise. Waiting for it makes
                // the check that nothing is shown meaningful.
                return !(row.controllerGone ? notes.afterTheirOwner() : notes.afterTheirView())
                            .isEmpty();
            },
            10s))
            << bindLines().join("\n").toStdString();
        expectOneRequestAndNothingShown(row.path);
    }
}

}  // namespace
