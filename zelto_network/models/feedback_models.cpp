/*
 * Turns feedback replies into records and a picture slot into JSON. FeedbackData::fromJson walks
 * the reply's list and hands each element to FeedbackItem::fromJson, which decodes the pictures
 * with readPics. A broken rule is thrown as ModelError, and the enclosing readModel turns that
 * into the returned failure. One unreadable entry therefore fails the whole list.
 */
#include "models/feedback_models.h"

#include "utils/bounded_json.h"

using json_reader::Json;
using json_reader::Reader;

namespace {

// Decodes JSON held inside a JSON text: a "pics" text of ["a","b"] yields the two entries a and b.
// It throws on a broken rule, so call it inside readModel.
QStringList readPics(const Reader& r) {
    const QString text = r.text("pics", QString());
    // An empty text carries no pictures, like an absent one.
    if (text.trimmed().isEmpty()) return {};
    // A text that does not parse becomes a null Json, which the list check below then refuses, so
    // bad syntax and a wrong top-level type give the same error.
    const Json decoded = bounded_json::parse(text.toUtf8()).value_or(Json());
    if (!decoded.is_array())
        throw json_reader::ModelError("type error: FeedbackItem.pics must hold a JSON list");
    QStringList pics;
    for (const Json& pic : decoded) {
        if (!pic.is_string())
            throw json_reader::ModelError("type error: FeedbackItem.pics must hold texts");
        pics << QString::fromStdString(pic.get<std::string>());
    }
    return pics;
}

}  // namespace

Result<FeedbackItem> FeedbackItem::fromJson(const Json& value) {
    return json_reader::readModel<FeedbackItem>([&] {
        const Reader r(value, "FeedbackItem");
        const QString none;
        FeedbackItem f;
        // Five keys have no default and must be present: id, feedback_type, platform, state and
        // reward. The others may be missing or null.
        f.id = r.integer("id");
        f.checked = r.boolean("checked", false);
        f.angle = r.integer("angle", 0);
        f.code = r.text("code", none);
        f.username = r.text("username", none);
        f.nodeId = r.text("node_id", none);
        f.email = r.text("email", none);
        f.telegramId = r.text("telegram_id", none);
        f.description = r.text("description", none);
        f.feedbackType = r.integer("feedback_type");
        f.feedback = r.text("feedback", none);
        f.pics = readPics(r);
        f.log = r.text("log", none);
        f.benefitLog = r.text("benefit_log", none);
        f.platform = r.integer("platform");
        f.version = r.text("version", none);
        f.state = r.integer("state");
        f.reward = r.integer("reward");
        f.rewardType = r.text("reward_type", none);
        f.operator_ = r.text("operator", none);
        f.createdAt = r.text("created_at", none);
        f.updatedAt = r.text("updated_at", none);
        return f;
    });
}

QString FeedbackItem::toString() const {
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto n = [](qint64 v) { return QString::number(v); };
    // Values go in unescaped, so a text holding ", " or "}" looks like part of the layout; do not
    // parse this form back.
    return QStringLiteral("FeedbackItem{id: ") + n(id) + QStringLiteral(", checked: ") +
           b(checked) + QStringLiteral(", angle: ") + n(angle) + QStringLiteral(", code: ") + code +
           QStringLiteral(", username: ") + username + QStringLiteral(", nodeId: ") + nodeId +
           QStringLiteral(", email: ") + email + QStringLiteral(", telegramId: ") + telegramId +
           QStringLiteral(", description: ") + description + QStringLiteral(", feedbackType: ") +
           n(feedbackType) + QStringLiteral(", feedback: ") + feedback +
           QStringLiteral(", pics: [") + pics.join(QStringLiteral(", ")) +
           QStringLiteral("], log: ") + log + QStringLiteral(", benefitLog: ") + benefitLog +
           QStringLiteral(", platform: ") + n(platform) + QStringLiteral(", version: ") + version +
           QStringLiteral(", state: ") + n(state) + QStringLiteral(", reward: ") + n(reward) +
           QStringLiteral(", rewardType: ") + rewardType + QStringLiteral(", operator: ") +
           operator_ + QStringLiteral(", createdAt: ") + createdAt +
           QStringLiteral(", updatedAt: ") + updatedAt + QStringLiteral("}");
}

Result<FeedbackData> FeedbackData::fromJson(const Json& value) {
    return json_reader::readModel<FeedbackData>([&] {
        const Reader r(value, "FeedbackData");
        FeedbackData data;
        for (const Json& element : r.list("list")) {
            Result<FeedbackItem> item = FeedbackItem::fromJson(element);
            // The item's failure is a returned value, so it is thrown here to leave the lambda,
            // with the list's name put in front.
            if (!item)
                throw json_reader::ModelError("FeedbackData.list: " +
                                              item.error().message.toStdString());
            data.list << std::move(*item);
        }
        // Checked but not kept: a reply without an integer total fails even when its list was read
        // in full.
        r.integer("total");
        return data;
    });
}

Json BugPicture::toJson() const {
    return Json{{"url", url.toStdString()}, {"type", type}, {"progress", progress}};
}
