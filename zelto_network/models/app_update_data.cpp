/*
 * Maps the update reply to an AppUpdateData and back to JSON under the same key names. Reading
 * goes through one Reader inside readModel, so a value of the wrong type ends in a failure instead
 * of a half-filled record. A missing or null key leaves an empty text, 0, false or an empty list,
 * so an empty map reads without error.
 */
#include "models/app_update_data.h"

using json_reader::Json;
using json_reader::Reader;

Result<AppUpdateData> AppUpdateData::fromJson(const Json& value) {
    return json_reader::readModel<AppUpdateData>([&] {
        const Reader r(value, "AppUpdateData");
        AppUpdateData d;
        d.cid = r.text("cid", QString());
        d.description = r.text("description", QString());
        d.minVersion = r.text("min_version", QString());
        d.size = r.integer("size", 0);
        d.url = r.text("url", QString());
        d.version = r.text("version", QString());
        d.downloadUrl = r.text("download_url", QString());
        d.fileName = r.text("file_name", QString());
        d.filePath = r.text("file_path", QString());
        d.isForceUpdate = r.boolean("is_force_update", false);
        // Elements that are not texts are accepted here: 7 becomes "7" and null becomes "null".
        // The value of "devices" itself must still be a list.
        for (const Json& device : r.list("devices", Json::array()))
            d.devices << json_reader::plainText(device);
        d.md5Hash = r.text("md5Hash", QString());
        return d;
    });
}

Json AppUpdateData::toJson() const {
    Json devicesJson = Json::array();
    for (const QString& device : devices) devicesJson.push_back(device.toStdString());
    Json form{{"cid", cid.toStdString()},
              {"description", description.toStdString()},
              {"min_version", minVersion.toStdString()},
              {"size", size},
              {"url", url.toStdString()},
              {"version", version.toStdString()},
              {"download_url", downloadUrl.toStdString()},
              {"file_name", fileName.toStdString()},
              {"file_path", filePath.toStdString()},
              {"is_force_update", isForceUpdate},
              {"devices", devicesJson}};
    if (!md5Hash.isEmpty()) form["md5Hash"] = md5Hash.toStdString();
    return form;
}
