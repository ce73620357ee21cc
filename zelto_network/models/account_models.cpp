/*
 * Converts JSON objects into the account, check, IP and URL models, and some of them back to JSON
 * or text. Each `fromJson` does its field reads inside a callable handed to `readModel`, which
 * turns the outcome into a `Result`.
 */
#include "models/account_models.h"

using json_reader::Json;
using json_reader::Reader;
using json_reader::readModel;

Result<UserData> UserData::fromJson(const Json& value) {
    return readModel<UserData>([&] {
        const Reader r(value, "UserData");
        return UserData{r.text("address"), r.text("account"), r.text("address_eth")};
    });
}

QString UserData::toString() const {
    // The brace closes before the last field: values A, B and C give "UserData{address: A,
    // account: B},address_eth:C".
    return QStringLiteral("UserData{address: ") + address + QStringLiteral(", account: ") +
           account + QStringLiteral("},address_eth:") + addressEth;
}

Result<CheckInfo> CheckInfo::fromJson(const Json& value) {
    return readModel<CheckInfo>([&] {
        const Reader r(value, "CheckInfo");
        CheckInfo info{r.boolean("open", false)};
        // Read but not kept, so `toJson` has no client_ip to write back.
        r.text("client_ip", QString());
        return info;
    });
}

Json CheckInfo::toJson() const { return Json{{"open", open}}; }

QString CheckInfo::toString() const { return QString::fromStdString(toJson().dump()); }

Result<IpInfo> IpInfo::fromJson(const Json& value) {
    return readModel<IpInfo>([&] {
        const Reader r(value, "IpInfo");
        IpInfo info;
        // These reads drop their values too; only province and country_code end up in the model.
        for (const char* key : {"ip", "continent"}) r.text(key);
        info.province = r.text("province");
        for (const char* key : {"city", "country", "latitude", "longitude", "area_code", "isp"})
            r.text(key);
        info.countryCode = r.text("country_code");
        return info;
    });
}

Result<urlConfig> urlConfig::fromJson(const Json& value) {
    return readModel<urlConfig>([&] {
        const Reader r(value, "urlConfig");
        return urlConfig{r.text("url", QString())};
    });
}

// The JSON library takes the text as a UTF-8 std::string, hence the conversion.
Json urlConfig::toJson() const { return Json{{"url", url.toStdString()}}; }

QString urlConfig::toString() const { return QString::fromStdString(toJson().dump()); }
