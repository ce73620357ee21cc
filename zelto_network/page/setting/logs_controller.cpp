#include "page/setting/logs_controller.h"

#include "common/clock.h"
#include "common/view_guard.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/setting/log_date_picker.h"
#include "services/api_service.h"
#include "services/global_service.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/log_service.h"
#include "utils/registry.h"
#include "widgets/app_helper.h"
#include "widgets/loading_indicator.h"
#include "widgets/toast_helper.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString todayText() {
    return Clock::instance().now().date().toString(QLatin1String(LogsController::kDateFormat));
}

QDate parsedDate(const QString& text) {
    return QDate::fromString(text, QLatin1String(LogsController::kDateFormat));
}

// The day files of `date` in the logs folder, of every kind.
QStringList filesOfDay(const QDate& date) {
    const Result<QString> folder = LogService::getLogDir();
    return folder ? LogService::getTodayLogFiles(date, *folder) : QStringList();
}

}  // namespace

LogsState::LogsState(QObject* parent)
    : QObject(parent), selectedDate(todayText()), today(todayText()) {}

LogsController::LogsController(QObject* parent) : QObject(parent) {
    // The list shows as soon as a read has its first rows; the rest follows while shown.
    connect(&_state.logEntries, &LogRecordModel::firstRowsShown, this,
            [this] { _state.isLoading.set(false); });
}

LogsController& LogsController::find() {
    Registry& registry = Registry::instance();
    registry.putLazy<LogsController>([] { return std::make_unique<LogsController>(); });
    return registry.get<LogsController>();
}

bool LogsController::isChineseLocale() const {
    const auto* global = Registry::instance().find<GlobalService>();
    const LocaleController* locale = global ? global->localeController() : nullptr;
    return LocaleController::isChinese(locale);
}

void LogsController::onVisibilityChanged(bool visible) {
    if (visible) async::fireAndForget(initLogFolder(), QStringLiteral("initLogFolder"));
}

void LogsController::onShownAgain() {
    async::fireAndForget(onReadLogFolder(parsedDate(_state.selectedDate())),
                         QStringLiteral("onReadLogFolder"));
}

QCoro::Task<> LogsController::initLogFolder() {
    QStringList kinds;
    for (LoggerType type : allLoggerTypes()) kinds << loggerTypeName(type);
    _state.logTypes.set(kinds);
    // Today's file, and the date box says so: a past day chosen before would otherwise
    // stand over today's records.
    _state.selectedDate.set(todayText());
    auto reading = onReadLogFolder(Clock::instance().now().date());
    co_await std::move(reading);
}

void LogsController::onChangeSelect(int index, const QString& name) {
    _state.selectedIndex.set(index);
    _state.selectedType.set(name);
    async::fireAndForget(onReadLogFolder(parsedDate(_state.selectedDate())),
                         QStringLiteral("onReadLogFolder"));
}

QCoro::Task<> LogsController::onReadLogFolder(QDate date) {
    const quint64 read = ++_reads;
    _state.isLoading.set(true);
    const QString kind = _state.logTypes().value(_state.selectedIndex());
    const QStringList files = LogService::getLogsNameByTags(filesOfDay(date), kind);
    if (files.isEmpty()) {
        _state.logEntries.clear();
    } else if (kind == loggerTypeName(LoggerType::agent)) {
        // Ends a day-file read still running, which would otherwise show its rows
        // under this read's spinner.
        _state.logEntries.clear();
        // The first file in listing order: of two agent files of one day only one shows.
        auto reading = _owner.wait(LogService::getLogFileContent3(files.first()),
                                   QStringLiteral("agent log read"));
        std::optional<QList<LogEntry>> blocks = co_await std::move(reading);
        if (!blocks || read != _reads) co_return;
        // The blocks' lines are counted off the UI thread: the list measures every block.
        auto counting = _owner.wait(
            async::runInWorker([blocks = *blocks, breaker = _state.logEntries.lineBreakerCopy()] {
                return LogRecordModel::lineStartsOf(blocks, *breaker);
            }),
            QStringLiteral("agent log lines"));
        std::optional<std::vector<std::vector<int>>> lines = co_await std::move(counting);
        if (!lines || read != _reads) co_return;
        _state.logEntries.setRecords(std::move(*blocks), std::move(*lines));
    } else {
        auto reading =
            _owner.wait(_state.logEntries.readDayFile(files.first()), QStringLiteral("log read"));
        const std::optional<bool> ended = co_await std::move(reading);
        if (!ended || read != _reads) co_return;
    }
    _state.isLoading.set(false);
}

QCoro::Task<> LogsController::onSelectTime(QWidget* context) {
    auto picking = _owner.wait(LogDatePicker::pick(context, Clock::instance().now().date()),
                               QStringLiteral("log day picker"));
    const std::optional<std::optional<QDate>> answered = co_await std::move(picking);
    if (!answered) co_return;
    const std::optional<QDate>& picked = *answered;
    if (!picked || !picked->isValid()) {
        printToConsole(QStringLiteral("未选择日期"));
        // The records of the day shown before stay.
        _state.selectedDate.set(_state.today);
        co_return;
    }
    _state.selectedDate.set(picked->toString(QLatin1String(kDateFormat)));
    async::fireAndForget(onReadLogFolder(*picked), QStringLiteral("onReadLogFolder"));
}

void LogsController::onOpenLogDirectory() {
    const Result<QString> folder = LogService::getLogDir();
    if (!folder) return;
    AppHelper::openFolder(*folder);
}

QCoro::Task<> LogsController::onSendLogs(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("onSendLogs"));
    const QString day = _state.selectedDate();
    const QString bundle = QStringLiteral("logs-") + day;
    // A bundle left by an upload that never finished carries the day in its name too;
    // the new bundle replaces it and must not pack it.
    QStringList files = filesOfDay(parsedDate(day));
    files.removeIf([&bundle](const QString& file) {
        return QFileInfo(file).fileName().compare(bundle + QStringLiteral(".zip"),
                                                  Qt::CaseInsensitive) == 0;
    });
    printToConsole(QStringLiteral("发送日志文件: [") + files.join(QStringLiteral(", ")) +
                   QLatin1Char(']'));
    if (files.isEmpty()) {
        ToastHelper::show(context, ToastConfig::shortWarning(),
                          l10n::text("settings_logs_send_not"), l10n::text("msg_dialog_error"));
        co_return;
    }
    LoadingIndicator loading;
    loading.show(context, l10n::text("settings_logs_send_load"));
    auto zipping = FileHelper::compressLogs(files, bundle);
    const Result<QString> zip = co_await std::move(zipping);
    if (!zip) {
        loading.hide();
        if (QWidget* shown = view.land())
            ToastHelper::show(shown, ToastConfig::warning(), zip.error().message,
                              l10n::text("msg_dialog_error"));
        co_return;
    }
    printToConsole(QStringLiteral("压缩: ") + *zip);
    auto uploading = ApiService::uploadLogFile(*zip);
    const Result<ApiResponse> reply = co_await std::move(uploading);
    const QString replyText = reply ? reply->toString() : reply.error().message;
    printToConsole(QStringLiteral("res: ") + replyText);
    loading.hide();
    // The archive went whatever the tab did meanwhile; only its own tab tells how.
    QWidget* shown = view.land();
    if (!shown) co_return;
    if (reply && reply->code == 200) {
        ToastHelper::showSuccess(shown, l10n::text("bug_feedbackSuccessfulNotice"),
                                 l10n::text("submittingOk"));
    } else {
        ToastHelper::show(shown, ToastConfig::warning(), replyText, l10n::text("msg_dialog_error"));
    }
}
