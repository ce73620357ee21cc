#pragma once

// Every preference the node client keeps, with what a reader assumes when the key is
// absent. Readers that must tell "absent" from a value (`md5`, `local_ip`) use
// `PreferencesHelper::getString` and its none.

struct TextPreference {
    const char* key;
    const char* absent;
};

struct BoolPreference {
    const char* key;
    bool absent;
};

struct IntPreference {
    const char* key;
    int absent;
};

namespace Prefs {

inline constexpr TextPreference langCode{"langCode", "en"};        // UI language, "en" or "zh"
inline constexpr TextPreference countryCode{"countryCode", "US"};  // UI country, "US" or "CN"
inline constexpr TextPreference deviceId{"deviceId", ""};          // Windows device id, no braces
inline constexpr TextPreference localIp{"local_ip", ""};  // cached public IP; absent: look it up
inline constexpr TextPreference proxyIp{"proxy_ip", ""};  // what the proxy probe reported
inline constexpr TextPreference md5{"md5", ""};           // ETag of the agent archive last taken
inline constexpr TextPreference md5Hash{"md5Hash", ""};   // digest of the last hot-update package
inline constexpr TextPreference bindKey{"bindKey", ""};   // the agent's binding key; stored sealed
inline constexpr BoolPreference hasT4Bind{"hasT4Bind", false};  // the agent's key binding succeeded
inline constexpr BoolPreference checkVpm{"check_vpm", false};   // no more proxy warnings
inline constexpr TextPreference tooltipClosedDate{"tooltip_closed_date", ""};  // "yyyy-MM-dd"
inline constexpr TextPreference lastUpdatePopupDate{"last_update_popup_date",
                                                    ""};             // ISO local midnight
inline constexpr TextPreference lastCleanDate{"lastCleanDate", ""};  // "yyyy-MM-dd"
inline constexpr IntPreference restartWindowsCount{"restart_windows_count", 0};
inline constexpr TextPreference userCode{"userCode", ""};  // storage binding code; stored sealed
inline constexpr TextPreference userAddress{"userAddress", ""};  // storage-side account address
inline constexpr TextPreference copyFileStatus{"copyFileStatus",
                                               ""};            // "", "ok", "kill" or "cancel"
inline constexpr TextPreference cancelPath{"cancelPath", ""};  // delete after a cancelled migration
inline constexpr TextPreference failurePath{"failurePath", ""};  // delete after a failed migration
inline constexpr TextPreference oldPath{"oldPath", ""};  // delete after a finished migration
inline constexpr TextPreference newStorePath{"newStorePath", ""};
// The storage folders the client made for a migration, by identity (volume and file number),
// one a line: only these are deleted as a migration's leftovers.
inline constexpr TextPreference madeStorageFolders{"madeStorageFolders", ""};
inline constexpr TextPreference bandwidth{"bandwidth", ""};  // as the user entered it

}  // namespace Prefs
