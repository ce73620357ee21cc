#pragma once

#include "models/json_reader.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One notice of the notice list. The four times keep the zone their text gives:
// a text with "Z" or an offset is a UTC moment, one without is local time.
struct NoticeItemBean {
    qint64 id = 0;
    QString name;
    qint64 adsType = 0;
    QString redirectUrl;
    qint64 platform = 0;
    QString lang;
    QString desc;
    bool isText = false;
    qint64 weight = 0;
    qint64 state = 0;
    qint64 hits = 0;
    QDateTime invalidFrom;
    QDateTime invalidTo;
    QDateTime createdAt;
    QDateTime updatedAt;

    friend bool operator==(const NoticeItemBean&, const NoticeItemBean&) = default;

    static Result<NoticeItemBean> fromMap(const json_reader::Json& value);
    // The times as ISO-8601 texts with milliseconds, "Z" for UTC moments.
    json_reader::Json toJson() const;
};

struct NoticeBean {
    QList<NoticeItemBean> list;

    static Result<NoticeBean> fromJson(const json_reader::Json& value);
    json_reader::Json toJson() const;
};

namespace notice_time {
// A date and time text: "2024-05-01 08:00:00", "2024-05-01T08:00:00.123Z",
// "2024-05-01T08:00:00+08:00", or a date alone, "2024-05-01" (midnight, local time);
// invalid QDateTime when it is none.
QDateTime parse(const QString& text);
QString toIso(const QDateTime& time);
}  // namespace notice_time
