/*
 * Reads notices from a reply, writes them back as JSON, and converts their times between text and
 * QDateTime. NoticeBean::fromJson passes the list's elements to NoticeItemBean::fromMap, whose
 * four times go through readTime and notice_time::parse. parse answers a bad text with an invalid
 * QDateTime, and readTime turns that into a ModelError for readModel to catch. toIso writes a form
 * that parse accepts.
 */
#include "models/notice_models.h"

#include <QRegularExpression>
#include <QTimeZone>

using json_reader::Json;
using json_reader::Reader;

namespace notice_time {

QDateTime parse(const QString& text) {
    // The time of day is optional: a date alone is that day's midnight, local time.
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2}(?:[.,]\d{1,6})?)?)\s*(Z|z|[+-]\d{2}:?\d{2})?)?$)"));
    // The shape checks digits and separators, not ranges: "2024-02-30" matches and is refused
    // later by isValid. Blanks before the zone are allowed and dropped.
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch()) return {};
    // "08:00:00,123456" becomes "08:00:00.123456" here and is then cut to "08:00:00.123". A
    // shorter fraction such as ".5" stays whole, as truncating past the end changes nothing.
    QString time = m.hasCaptured(2) ? m.captured(2).replace(QLatin1Char(','), QLatin1Char('.'))
                                    : QStringLiteral("00:00");
    // Qt reads at most milliseconds.
    if (const qsizetype dot = time.indexOf(QLatin1Char('.')); dot >= 0) time.truncate(dot + 4);
    const QString zone = m.captured(3);
    QString normalisedZone = zone;
    // Five characters mean an offset without a colon: "+0800" becomes "+08:00". "Z" and "+08:00"
    // have other lengths and pass unchanged.
    if (zone.size() == 5) normalisedZone = zone.left(3) + QLatin1Char(':') + zone.mid(3);
    if (zone == QLatin1String("z")) normalisedZone = QStringLiteral("Z");
    const QDateTime parsed = QDateTime::fromString(
        m.captured(1) + QLatin1Char('T') + time + normalisedZone, Qt::ISODateWithMs);
    if (!parsed.isValid()) return {};
    // "2024-05-01T08:00:00+08:00" comes out as 00:00 UTC of that day: the moment is kept, the
    // offset is not. A text without a zone stays local time, so the moment it means depends on the
    // machine's zone.
    return zone.isEmpty() ? parsed : parsed.toUTC();
}

// Expects a UTC or a local time, the two kinds parse returns. A time with another offset would be
// written without it and read back as local.
QString toIso(const QDateTime& time) {
    const QString base = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return time.timeSpec() == Qt::UTC ? base + QLatin1Char('Z') : base;
}

}  // namespace notice_time

namespace {

// The key is required, so a missing time, a null and an empty text each fail the notice.
QDateTime readTime(const Reader& r, const char* key) {
    const QString text = r.text(key);
    const QDateTime time = notice_time::parse(text);
    if (!time.isValid())
        throw json_reader::ModelError(std::string("format error: NoticeItemBean.") + key +
                                      " is no date and time: " + text.toStdString());
    return time;
}

}  // namespace

Result<NoticeItemBean> NoticeItemBean::fromMap(const Json& value) {
    return json_reader::readModel<NoticeItemBean>([&] {
        const Reader r(value, "NoticeItemBean");
        NoticeItemBean n;
        n.id = r.integer("id");
        n.name = r.text("name");
        n.adsType = r.integer("ads_type");
        // The one key of a notice that may be missing or null.
        n.redirectUrl = r.text("redirect_url", QString());
        n.platform = r.integer("platform");
        n.lang = r.text("lang");
        n.desc = r.text("desc");
        n.isText = r.boolean("is_text");
        n.weight = r.integer("weight");
        n.state = r.integer("state");
        n.hits = r.integer("hits");
        n.invalidFrom = readTime(r, "invalid_from");
        n.invalidTo = readTime(r, "invalid_to");
        n.createdAt = readTime(r, "created_at");
        n.updatedAt = readTime(r, "updated_at");
        return n;
    });
}

Json NoticeItemBean::toJson() const {
    return Json{{"id", id},
                {"name", name.toStdString()},
                {"ads_type", adsType},
                {"redirect_url", redirectUrl.toStdString()},
                {"platform", platform},
                {"lang", lang.toStdString()},
                {"desc", desc.toStdString()},
                {"is_text", isText},
                {"weight", weight},
                {"state", state},
                {"hits", hits},
                {"invalid_from", notice_time::toIso(invalidFrom).toStdString()},
                {"invalid_to", notice_time::toIso(invalidTo).toStdString()},
                {"created_at", notice_time::toIso(createdAt).toStdString()},
                {"updated_at", notice_time::toIso(updatedAt).toStdString()}};
}

Result<NoticeBean> NoticeBean::fromJson(const Json& value) {
    return json_reader::readModel<NoticeBean>([&] {
        const Reader r(value, "NoticeBean");
        NoticeBean bean;
        // A missing list gives an empty bean, but one bad notice fails the whole reply.
        for (const Json& element : r.list("list", Json::array())) {
            Result<NoticeItemBean> item = NoticeItemBean::fromMap(element);
            if (!item)
                throw json_reader::ModelError("NoticeBean.list: " +
                                              item.error().message.toStdString());
            bean.list << std::move(*item);
        }
        return bean;
    });
}

Json NoticeBean::toJson() const {
    Json items = Json::array();
    for (const NoticeItemBean& item : list) items.push_back(item.toJson());
    return Json{{"list", items}};
}
