#pragma once

#include "models/json_reader.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of the user's feedback list.
struct FeedbackItem {
    qint64 id = 0;
    bool checked = false;
    qint64 angle = 0;
    QString code;
    QString username;
    QString nodeId;
    QString email;
    QString telegramId;
    QString description;
    qint64 feedbackType = 0;
    QString feedback;
    QStringList pics;  // the reply carries them as the text of a JSON list of texts
    QString log;
    QString benefitLog;
    qint64 platform = 0;
    QString version;
    qint64 state = 0;
    qint64 reward = 0;
    QString rewardType;
    QString operator_;
    QString createdAt;
    QString updatedAt;

    static Result<FeedbackItem> fromJson(const json_reader::Json& value);
    QString toString() const;
};

struct FeedbackData {
    QList<FeedbackItem> list;

    static Result<FeedbackData> fromJson(const json_reader::Json& value);
};

// One picture slot of a bug report; built and changed by the feedback page.
struct BugPicture {
    QString url;          // empty until uploaded
    int type = -1;        // -1: the slot that offers adding a picture; 0: an uploaded picture
    double progress = 0;  // upload fraction

    json_reader::Json toJson() const;
};
