/*
 * Resolves a numeric code in two steps: a scan of a fixed table gives a translation key, and the
 * l10n layer turns that key into text. Nothing is cached, so each getMessage call asks l10n again.
 */
#include "config/error_code_config.h"

#include "l10n/translation.h"

#include <array>
#include <utility>

namespace {

// The size is written out. Adding an entry without raising 36 does not compile; removing one
// without lowering it leaves a zero-filled pair, which would make code 0 look known.
constexpr std::array<std::pair<int, const char*>, 36> kKeys{{
    {-999, "error_untracked"},
    {-998, "error_repo_path_invalid"},
    {-997, "error_clib_request_invalid"},
    {-996, "error_clib_response_invalid"},
    {-995, "error_sign_hash_empty"},
    {-994, "error_open_path_error"},
    {-993, "error_private_key_error"},
    {-992, "error_config_invalid"},
    {-991, "error_config_storage_path_invalid"},
    {-990, "error_config_local_disk_load_error"},
    {-989, "error_config_file_permission_error"},
    {-988, "error_download_file_failed"},
    {-987, "error_new_edge_api_err"},
    {-986, "error_edge_restart_failed"},
    {-985, "error_edge_network_err"},
    {-984, "error_web_server_err"},
    {-983, "error_free_up_disk_in_progress"},
    {-982, "error_req_disk_free_err"},
    {-981, "error_state_free_up_disk_err"},
    {-980, "error_daemon_already_start"},
    {-979, "error_daemon_starting"},
    {-978, "error_daemon_start_failed"},
    {-977, "error_daemon_is_stopped"},
    {-976, "error_daemon_stop_failed"},
    {1000, "error_networkNotConnected"},
    {1001, "error_invalid_request"},
    {1002, "error_input_empty"},
    {1003, "error_urlEmptyError"},
    {1004, "error_server_error"},
    {1005, "error_no_scheduler_found"},
    {1006, "error_json_catch"},
    {1007, "error_device_not_exist"},
    {1008, "error_request_catch"},
    {1021, "error_invalid_signature"},
    {1025, "error_device_already_bound"},
    {1026, "error_invalid_code"},
}};

}  // namespace

// The codes have gaps, so a near miss is no match: 1008 is found, while 1009 gives none.
std::optional<QString> ErrorCodeConfig::translationKey(int code) {
    for (const auto& [known, key] : kKeys) {
        if (known == code) return QString::fromLatin1(key);
    }
    return std::nullopt;
}

std::optional<QString> ErrorCodeConfig::getMessage(int code) {
    const auto key = translationKey(code);
    // An unknown code leaves here, so l10n is asked only for keys from the table.
    if (!key) return std::nullopt;
    return l10n::text(*key);
}
