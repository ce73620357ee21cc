#pragma once

#include "common/result.h"
#include "models/account_models.h"
#include "models/app_update_data.h"
#include "models/feedback_models.h"
#include "models/node_models.h"
#include "models/notice_models.h"
#include "network/api_response.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class HttpClientUtils;

// The node client's one door to the maker's HTTPS API: one static operation per call.
// Base URLs are read from the configuration at every call. Every value put into a
// query is percent-encoded, so an e-mail with "+" or "&" reaches the server as typed.
// Nothing throws: "as sent" calls answer the ApiResponse, or a failure when their base
// URL's configuration key is missing or no text (then nothing is sent); model calls
// answer the model, nothing (the server did not answer code 200), or a failure (a missing
// configuration key, data that cannot be read as the model).
class ApiService {
public:
    using Json = ApiResponse::Json;

    ApiService() = delete;

    // --- PCDN side (webServerURLV4, nodeInfoURLV4, agentServerV4) ---
    static QCoro::Task<Result<std::optional<UserData>>> getUserInfo(QString key);
    // The operating-area check with up to `maxRetries` attempts, 2 s × attempt apart.
    // Nothing when no attempt got code 200; the last attempt's failure is passed on.
    static QCoro::Task<Result<std::optional<CheckInfo>>> checkActivity(int maxRetries = 3);
    // `accountExists` true sends type 1, else 0.
    static QCoro::Task<Result<ApiResponse>> emailVerifyCode(QString email, bool accountExists);
    static QCoro::Task<Result<ApiResponse>> accountExists(QString account);
    static QCoro::Task<Result<ApiResponse>> register_(QString account, QString code);
    static QCoro::Task<Result<ApiResponse>> accountLogin(QString account, QString code);
    static QCoro::Task<Result<ApiResponse>> uploadLogFile(QString file);
    // The node-details page to open in the browser; sends nothing.
    static Result<QString> fetchNodeDetails(const QString& nodeId);
    static QCoro::Task<Result<std::optional<NodeInfo>>> fetchNodeInfo(QString nodeId);
    static QCoro::Task<Result<std::optional<NodeIncomeData>>> fetchNodeIncomes(QString nodeId);
    static QCoro::Task<Result<std::optional<BandwidthData>>> nodeBandwidths(QString nodeId,
                                                                            QString date);
    static QCoro::Task<Result<std::optional<NodeData>>> fetchNodeInfo2(QString nodeId);

    // --- storage side (webServerURLV3, storageURL) ---
    // `body` is the JSON text the storage income bridge builds.
    static QCoro::Task<Result<ApiResponse>> nodeRevenue(QString body);
    static QCoro::Task<Result<ApiResponse>> binding(QString hash, QString nodeId, QString signature,
                                                    QString areaId);
    static QCoro::Task<Result<ApiResponse>> queryT3Code(QString code);
    static QCoro::Task<Result<std::optional<AppUpdateData>>> checkVersion();
    // {"cn": IpInfo, "en": IpInfo} of the public IP, or nothing.
    struct Location {
        IpInfo cn;
        IpInfo en;
    };
    static QCoro::Task<std::optional<Location>> getLocation();
    static QCoro::Task<Result<std::optional<NoticeBean>>> notice();
    static QCoro::Task<Result<std::optional<FeedbackData>>> bugsList(QString code);
    static QCoro::Task<Result<ApiResponse>> report(Json map, QString lang);
    // The reply's map ("code" 0 and data "url" on success), or nothing on any failure.
    static QCoro::Task<std::optional<Json>> uploadImage(QString file,
                                                        std::function<void(double)> onProgress);
    static QCoro::Task<std::optional<QString>> gitbook();
    static QCoro::Task<Result<std::optional<urlConfig>>> discord();
    static QCoro::Task<Result<ApiResponse>> registerT3(QString username);
    static QCoro::Task<Result<ApiResponse>> queryT3Key(QString username);

    // The shared client of every call.
    static HttpClientUtils& client();
};
