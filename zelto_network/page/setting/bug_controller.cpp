/*
 * Drives the help and feedback tab from one BugState, whose signals tell the pages to redraw. The
 * controller is registered on first use; init fills the identity fields and onReady fetches the
 * records. pickImage uploads a picture and keeps only the returned URL in a tile, which the report
 * later collects. submitBugReport and submitSuggestion set feedbackType before onSubmit checks the
 * form, reads a log excerpt and sends everything. Waits taken through _owner give an empty
 * optional when they end without a result, and the flow then stops without touching the state
 * further.
 */
#include "page/setting/bug_controller.h"

#include "common/view_guard.h"
#include "config/app_config.h"
#include "config/daemon_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "platform/package_info.h"
#include "services/api_service.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/log_service.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_helper.h"
#include "widgets/image_picker.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"

#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

QList<BugPicture> oneEmptyTile() { return {BugPicture{}}; }

// A missing key, a value of another type and a value that is no object all give an empty string.
// The type is tested first because get<std::string>() throws on anything but a string.
QString jsonString(const nlohmann::ordered_json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

}  // namespace

void showBugError(QWidget* context, const QString& message) {
    ToastHelper::show(context, ToastConfig::warning(), message, l10n::text("msg_dialog_error"));
}

void BugState::replaceFeedbackList(QList<std::shared_ptr<FeedbackItem>> list) {
    feedbackList = std::move(list);
    emit feedbackListChanged();
}

void BugState::replacePictures(QList<BugPicture> tiles) {
    // The new tiles are stored before the signal, so a slot that reads pictures sees them. Code
    // that moves only a tile's progress emits progressChanged instead and spares the grid a
    // rebuild.
    pictures = std::move(tiles);
    emit picturesChanged();
}

BugController::BugController(QObject* parent) : QObject(parent) {}

BugController& BugController::find() {
    Registry& registry = Registry::instance();
    if (BugController* registered = registry.find<BugController>()) return *registered;
    // Registered before init starts, so a find() made from within init's first steps returns this
    // instance and does not create a second one.
    BugController& controller = registry.put(std::make_unique<BugController>());
    async::fireAndForget(controller.init(), QStringLiteral("BugController.init"));
    // The first fetch waits for the event loop, not for init to finish. That is enough because
    // getBugsList reads the identity code from the preferences itself and does not use
    // _state.code.
    QTimer::singleShot(0, &controller, &BugController::onReady);
    return controller;
}

QCoro::Task<> BugController::init() {
    _state.replacePictures(oneEmptyTile());
    QString email = PreferencesHelper::value(Prefs::userAddress);
    // The account is looked for in three places: the stored address, the miner's account, and last
    // the server, which is asked only when both are empty and a bind key is stored.
    if (email.isEmpty()) {
        if (const MinerController* miner = Registry::instance().find<MinerController>())
            email = miner->account();
    }
    // Set before the request below, so the forms show a locally known account without waiting for
    // the network.
    _state.email.set(email);
    const QString bindKey = PreferencesHelper::value(Prefs::bindKey);
    if (_state.email().isEmpty() && !bindKey.isEmpty()) {
        auto asking = ApiService::getUserInfo(bindKey);
        const Result<std::optional<UserData>> user = co_await std::move(asking);
        if (user && *user) _state.email.set((*user)->account);
    }
    // When the server is asked for the account, this runs only after its reply. Until then the
    // code is empty and onCheck refuses a report with the bind message.
    _state.code = PreferencesHelper::value(Prefs::userCode);
    QString nodeId;
    if (const Result<DaemonConfig*> config = DaemonConfig::getInstance(); config && *config)
        nodeId = (*config)->nodeId();
    // The daemon's configuration comes first; the agent id stands in when the configuration cannot
    // be read or holds no node id.
    if (nodeId.isEmpty()) {
        if (const GlobalService* global = Registry::instance().find<GlobalService>())
            nodeId = global->agentId;
    }
    _state.nodeId.set(nodeId);
}

void BugController::onReady() {
    async::fireAndForget(getBugsList(), QStringLiteral("BugController.getBugsList"));
}

QCoro::Task<> BugController::getBugsList() {
    auto asking = _owner.wait(ApiService::bugsList(PreferencesHelper::value(Prefs::userCode)),
                              QStringLiteral("feedback records"));
    const std::optional<Result<std::optional<FeedbackData>>> answer = co_await std::move(asking);
    // A wait that ended without an answer leaves the present records alone. An answer that is an
    // error or carries no data goes on and replaces them with an empty list.
    if (!answer) co_return;
    const Result<std::optional<FeedbackData>>& data = *answer;
    QList<std::shared_ptr<FeedbackItem>> records;
    if (data && *data) {
        for (const FeedbackItem& item : (*data)->list)
            records << std::make_shared<FeedbackItem>(item);
    }
    _state.replaceFeedbackList(std::move(records));
}

void BugController::onVisibilityChanged(bool visible) {
    printToConsole(QStringLiteral("组件可见性: ") +
                   (visible ? QStringLiteral("可见") : QStringLiteral("不可见")));
    // Both forms and the list report here, so opening any of them fetches the records; going out
    // of sight is only logged.
    if (visible) onReady();
}

void BugController::onFeedbackView() {
    // Remembered for later: the history button on this form opens the list without choosing a
    // kind, so the list shows the kind of the form last opened.
    _state.listKind = 1;
    _state.view.set(1);
}

void BugController::onReportView() {
    _state.listKind = 2;
    _state.view.set(2);
}

void BugController::onHistoryListView() {
    // The list fetches its records as it comes into view; a fetch of its own here would
    // be a second one, whose reply folds what the user unfolded from the first.
    _state.view.set(3);
}

void BugController::onBack() {
    if (_state.view() == 0) {
        // The cards are already the current view, so the signal is emitted by hand to make the
        // page rebuild although the value stays 0.
        emit _state.view.changed();
        return;
    }
    _state.view.set(0);
}

void BugController::onHelpView() {
    const LocaleController* locale = Registry::instance().find<LocaleController>();
    AppHelper::openUrl(LocaleController::isChinese(locale) ? AppConfig::helpCn2()
                                                           : QString::fromLatin1(kEnglishHelpUrl));
}

void BugController::setProgress(int index, double fraction) {
    // Also takes the -1 that tileOf returns for a tile removed during its upload; such a report is
    // dropped.
    if (index < 0 || index >= _state.pictures.size()) return;
    _state.pictures[index].progress = fraction;
    // A full fraction opens the picker again before the server's reply is in. _uploading stays set
    // until that reply, so a send is still refused.
    if (fraction >= 1) _canPickImage = true;
    emit _state.progressChanged(index);
}

QCoro::Task<> BugController::pickImage(int index, QWidget* context) {
    if (!_canPickImage) co_return;
    // Closes the picker against a second tap. It opens again when the pick is cancelled, when the
    // upload reports a fraction of 1, or when the upload's reply arrives.
    _canPickImage = false;
    // The tab can close while the picker or the upload runs, so context is not used after a wait.
    // view.land() gives the widget to show an error on, or null, and then the message is left out.
    async::ViewGuard<QWidget> view(context, QStringLiteral("pickImage"));
    const bool known = index >= 0 && index < _state.pictures.size();
    // What the tapped tile holds names it (none: the add tile) while the tiles move, during
    // the pick as during the upload.
    const QString target = known ? _state.pictures[index].url : QString();
    const double before = known ? _state.pictures[index].progress : 0;
    auto picking = _owner.wait(ImagePicker::pickImage(context), QStringLiteral("picture pick"));
    const std::optional<QString> picked = co_await std::move(picking);
    if (!picked) co_return;
    const QString& file = *picked;
    if (file.isEmpty()) {
        _canPickImage = true;
        co_return;
    }
    // The upload reports its progress from its own flow, which runs on once this
    // controller has gone: the report is kept only while the controller lives.
    QPointer<BugController> self(this);
    // A send waits for the picture: the report would go without it, and the picture land
    // in the form the send emptied.
    _uploading = true;
    auto uploading = _owner.wait(
        ApiService::uploadImage(file,
                                [self, target](double fraction) {
                                    // The tile is looked up at each report because its index can
                                    // move. With tiles a, b and the add tile, a replacement of b
                                    // starts at index 1; once a is removed, the same target is
                                    // found at 0.
                                    if (self) self->setProgress(self->tileOf(target), fraction);
                                }),
        QStringLiteral("picture upload"));
    const std::optional<std::optional<nlohmann::ordered_json>> answer =
        co_await std::move(uploading);
    if (!answer) co_return;
    const std::optional<nlohmann::ordered_json>& reply = *answer;
    _canPickImage = true;
    _uploading = false;
    // A failed upload leaves the tile as it was, its progress included.
    const auto restore = [&] { setProgress(tileOf(target), before); };
    if (!reply) {
        restore();
        co_return;
    }
    const auto code = reply->find("code");
    // The upload counts as done only for an integer code of 0; a missing code or one of another
    // type is a failure. The type test must come before get<int>().
    if (code == reply->end() || !code->is_number_integer() || code->get<int>() != 0) {
        restore();
        if (QWidget* shown = view.land()) showBugError(shown, jsonString(*reply, "msg"));
        co_return;
    }
    const auto data = reply->find("data");
    const QString url =
        data != reply->end() && data->is_object() ? jsonString(*data, "url") : QString();
    if (url.isEmpty()) {
        restore();
        if (QWidget* shown = view.land()) showBugError(shown, l10n::text("bug_pictureNoAddress"));
        co_return;
    }
    // The changes are made on a copy and handed over in one go, so the grid is rebuilt once, with
    // the add tile already in place.
    QList<BugPicture> tiles = _state.pictures;
    int at = tileOf(target);
    // The replaced tile was removed meanwhile, so the picture goes into the add tile. If that is
    // gone too, a new tile is appended for it.
    if (at < 0) at = tileOf(QString());
    if (at < 0) {
        tiles << BugPicture{};
        at = int(tiles.size()) - 1;
    }
    tiles[at].url = url;
    tiles[at].type = 0;
    tiles[at].progress = 1;
    // Filling the add tile uses it up, so another follows: a and the add tile become a, b and a
    // new add tile. Replacing a leaves the add tile untouched and appends nothing.
    if (std::none_of(tiles.cbegin(), tiles.cend(),
                     [](const BugPicture& tile) { return tile.type == -1; }))
        tiles << BugPicture{};
    _state.replacePictures(std::move(tiles));
}

int BugController::tileOf(const QString& url) const {
    const QList<BugPicture>& tiles = _state.pictures;
    for (int i = 0; i < tiles.size(); ++i) {
        // The add tile is recognised by its type -1, not by its empty URL. If several tiles match,
        // the first one wins.
        if (url.isEmpty() ? tiles[i].type == -1 : tiles[i].url == url) return i;
    }
    return -1;
}

void BugController::onRemovePicker(int index) {
    if (index < 0 || index >= _state.pictures.size()) return;
    QList<BugPicture> tiles = _state.pictures;
    tiles.removeAt(index);
    _state.replacePictures(std::move(tiles));
}

// Only the first problem is shown, in the order of the tests. Text of blanks alone counts as
// missing. The tile count includes the add tile, so one picture makes two tiles, and a count of 1
// means no picture.
bool BugController::onCheck(QWidget* context) {
    const char* problem = nullptr;
    if (_uploading)
        problem = "bug_pictureUploading";
    else if (_state.code.isEmpty())
        problem = "error_please_bind_identity_code";
    else if (_state.telegramInput().trimmed().isEmpty())
        problem = "error_please_enter_telegram";
    else if (_state.descriptionInput().trimmed().isEmpty())
        problem = "bug_questionDsc";
    else if (_state.pictures.size() <= 1)
        problem = "bug_pleasePicture";
    if (!problem) return true;
    showBugError(context, l10n::text(problem));
    return false;
}

QStringList BugController::filterAndConvertToStrings(const QList<BugPicture>& tiles) {
    // Type 0 is what pickImage gives a tile once its upload has succeeded, so the add tile stays
    // out of the report.
    QStringList urls;
    for (const BugPicture& tile : tiles)
        if (tile.type == 0) urls << tile.url;
    return urls;
}

QCoro::Task<> BugController::onReadLogFolder() {
    QStringList names = LogService::getAllLogFileNames(QStringLiteral("t3"));
    names.removeAll(QStringLiteral("edge.log"));
    QString excerpt;
    // Without a log file the excerpt stays empty and still overwrites the one left by an earlier
    // report.
    if (!names.isEmpty()) {
        auto reading =
            _owner.wait(LogService::getLogFileContent2(names.constFirst(), QStringLiteral("t3")),
                        QStringLiteral("report log excerpt"));
        const std::optional<QList<LogEntry>> read = co_await std::move(reading);
        if (!read) co_return;
        const QList<LogEntry>& entries = *read;
        QStringList texts;
        // mid() copes with fewer than kLogExcerptEntries entries. Two entries x and y become "[x,
        // y]", and a file without entries gives "[]".
        for (const LogEntry& entry : entries.mid(0, kLogExcerptEntries)) texts << entry.toString();
        excerpt = QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    _state.benefitLog = excerpt;
}

void BugController::clearForm() {
    _state.telegramInput.set(QString());
    _state.descriptionInput.set(QString());
    _state.replacePictures(oneEmptyTile());
}

QCoro::Task<> BugController::onSubmit(QWidget* context) {
    if (!onCheck(context)) co_return;
    const QStringList pics = filterAndConvertToStrings(_state.pictures);
    // onCheck counts tiles, while this counts uploaded URLs, so a form with several tiles but no
    // finished picture is stopped here.
    if (pics.isEmpty()) {
        showBugError(context, l10n::text("bug_pleasePicture"));
        co_return;
    }
    async::ViewGuard<QWidget> view(context, QStringLiteral("onSubmit"));
    nlohmann::ordered_json picList = nlohmann::ordered_json::array();
    for (const QString& url : pics) picList.push_back(url.toStdString());
    LoadingIndicator overlay;
    overlay.show(context, l10n::text("submitting"));
    auto reading = _owner.wait(onReadLogFolder(), QStringLiteral("report log excerpt"));
    // The excerpt must be in benefitLog before the report is built below. An empty result means
    // the wait ended early, and nothing is sent.
    if (!co_await std::move(reading)) co_return;
    const nlohmann::ordered_json report{
        {"code", _state.code.toStdString()},
        {"telegram_id", _state.telegramInput().trimmed().toStdString()},
        {"description", _state.descriptionInput().trimmed().toStdString()},
        {"feedback_type", _state.feedbackType},
        {"platform", 2},
        {"version", packageVersion().toStdString()},
        {"log", "测试"},
        {"benefit_log", _state.benefitLog.toStdString()},
        {"pics", picList.dump()},
    };
    const QString lang =
        LocaleController::apiLanguage(Registry::instance().find<LocaleController>());
    auto sending = _owner.wait(ApiService::report(report, lang), QStringLiteral("report"));
    const std::optional<Result<ApiResponse>> answer = co_await std::move(sending);
    // Taken down before the answer is examined, so no outcome below leaves the overlay over the
    // form.
    overlay.hide();
    if (!answer) co_return;
    const Result<ApiResponse>& reply = *answer;
    if (!reply) {
        // Nothing was sent: the form stays for another try.
        if (QWidget* shown = view.land()) showBugError(shown, reply.error().message);
        co_return;
    }
    // The report went: the form is emptied and the records fetched again even when its
    // tab has gone meanwhile; only the telling waits for the tab.
    clearForm();
    // The report's success code is 200, unlike the 0 of a picture upload. With any other code the
    // server's message is shown and the records are not fetched again.
    if (reply->code == 200) {
        if (QWidget* shown = view.land())
            async::fireAndForget(MessageDialog::success(shown, l10n::text("close"),
                                                        l10n::text("bug_feedbackSuccessfulNotice"),
                                                        l10n::text("bug_feedbackSuccessful")),
                                 QStringLiteral("feedback sent"));
        onReady();
        co_return;
    }
    if (QWidget* shown = view.land()) showBugError(shown, reply->msg);
}

QCoro::Task<> BugController::submitBugReport(QWidget* context) {
    // onSubmit checks the form again; checking here first keeps feedbackType unchanged when the
    // form is refused.
    if (!onCheck(context)) co_return;
    _state.feedbackType = kBugReportType;
    auto sending = onSubmit(context);
    co_await std::move(sending);
}

QCoro::Task<> BugController::submitSuggestion(int choice, QWidget* context) {
    // The clamp keeps the index inside the three types: choice 2 gives type 4, and so would 5,
    // while -1 gives type 1.
    _state.feedbackType = kSuggestionTypes[std::clamp(choice, 0, 2)];
    auto sending = onSubmit(context);
    co_await std::move(sending);
}
