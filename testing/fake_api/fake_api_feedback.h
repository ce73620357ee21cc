#pragma once

#include "fake_api_routes.h"
#include "http_wire.h"

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The feedback side of the stand-in: pictures uploaded for reports are kept and served
// back at the address the upload answered, and the reports sent are kept and listed for
// their identity code, newest first, before the record that every code has.
class FakeApiFeedback {
public:
    using Json = nlohmann::ordered_json;
    using Answer = fake_api_routes::Answer;

    // The answer of the upload, report and list paths and of a kept picture; nothing for
    // other paths. `base` is the stand-in's own address, which picture addresses start with.
    std::optional<Answer> answer(const http_wire::Request& request, const QString& base);

    // The report bodies received, oldest first.
    const QList<Json>& reports() const { return _reports; }

private:
    Answer upload(const http_wire::Request& request, const QString& base);
    Answer report(const http_wire::Request& request);
    Answer list(const http_wire::Request& request) const;

    QHash<QString, Answer> _pictures;  // path → the picture as served
    QList<Json> _reports;
};
