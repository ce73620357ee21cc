/*
 * Answers the feedback paths of a fake API from memory. A request enters through answer(), which
 * picks a handler by exact path. The upload handler stores a picture under a generated path, and
 * later requests are looked up by that same path, so a picture can be fetched only after its
 * upload. Sent reports are kept as parsed and laid over a fixed record when listed. A refusal also
 * has HTTP status 200, so a caller must read the code in the JSON body to tell it from a success.
 */
#include "fake_api_feedback.h"

#include <QRegularExpression>

namespace {

using Json = FakeApiFeedback::Json;
using Answer = FakeApiFeedback::Answer;
using http_wire::Request;

Answer envelope(const Json& data) {
    const Json body{{"code", 0}, {"msg", "success"}, {"data", data}};
    return {200, "application/json", QByteArray::fromStdString(body.dump())};
}

Answer refused(const char* msg) {
    const Json body{{"code", 40000}, {"msg", msg}, {"data", nullptr}};
    return {200, "application/json", QByteArray::fromStdString(body.dump())};
}

// The file part of a multipart form: its file name and bytes.
struct FilePart {
    QString fileName;
    QByteArray bytes;
};

// Walks from delimiter to delimiter and returns the first part with a file name, passing over
// plain fields. A part counts only if another delimiter follows it, so a body cut off inside the
// file yields nothing instead of a short picture.
std::optional<FilePart> filePart(const Request& request) {
    const QByteArray type = request.header("Content-Type").value_or(QByteArray());
    const int at = type.indexOf("boundary=");
    if (at < 0) return std::nullopt;
    QByteArray boundary = type.mid(at + 9);
    // A quoted boundary ends at its closing quote: for "abc" the quote is found at 4 and mid(1, 3)
    // leaves abc. An unquoted one is taken up to the end of the header.
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = QByteArray("--") + boundary;
    // The line break before a delimiter belongs to the delimiter, so searching with it keeps those
    // two bytes out of the picture.
    const QByteArray nextDelimiter = QByteArray("\r\n") + delimiter;
    for (qsizetype start = request.body.indexOf(delimiter); start >= 0;) {
        const qsizetype next = request.body.indexOf(nextDelimiter, start + delimiter.size());
        if (next < 0) break;
        const QByteArray part =
            request.body.mid(start + delimiter.size(), next - start - delimiter.size());
        const qsizetype headersEnd = part.indexOf("\r\n\r\n");
        static const QRegularExpression fileName(QStringLiteral("filename=\"([^\"]*)\""));
        const QRegularExpressionMatch match =
            fileName.match(QString::fromUtf8(part.left(headersEnd)));
        // The 4 skips the blank line that ends the part's headers. An empty file name matches too.
        if (headersEnd >= 0 && match.hasMatch())
            return FilePart{match.captured(1), part.mid(headersEnd + 4)};
        // Steps over the line break only, so start lands on the dashes of the delimiter that opens
        // the next part.
        start = next + 2;
    }
    return std::nullopt;
}

// Expects a lower-case suffix, as upload() passes it. Whatever is not png is served as JPEG.
QByteArray pictureType(const QString& suffix) {
    return suffix == QLatin1String("png") ? QByteArray("image/png") : QByteArray("image/jpeg");
}

// The record every identity code has: an older suggestion.
Json standingRecord(const std::string& code) {
    // The id 7 stays below the ids from 100 up that list() gives to sent reports. The pics field
    // is a JSON array written as a string, not a nested array.
    return Json{{"id", 7},
                {"checked", false},
                {"angle", 0},
                {"code", code},
                {"username", "user@example.com"},
                {"node_id", "node-1"},
                {"email", "user@example.com"},
                {"telegram_id", ""},
                {"description", "The income chart is empty."},
                {"feedback_type", 1},
                {"feedback", ""},
                {"pics", "[\"https://zelto.example/reports/a.png\"]"},
                {"log", ""},
                {"benefit_log", ""},
                {"platform", 1},
                {"version", "1.0.6"},
                {"state", 0},
                {"reward", 0},
                {"reward_type", ""},
                {"operator", ""},
                {"created_at", "2026-12-01 10:00:00"},
                {"updated_at", "2026-12-01 10:00:00"}};
}

}  // namespace

std::optional<Answer> FakeApiFeedback::answer(const Request& request, const QString& base) {
    if (request.path == QLatin1String("/api/v1/user/upload")) return upload(request, base);
    if (request.path == QLatin1String("/api/v1/user/bugs/report")) return report(request);
    if (request.path == QLatin1String("/api/v1/user/bugs/list")) return list(request);
    // Kept pictures have paths under /reports/, so they cannot clash with the fixed paths above.
    if (const auto picture = _pictures.constFind(request.path); picture != _pictures.cend())
        return *picture;
    return std::nullopt;
}

Answer FakeApiFeedback::upload(const Request& request, const QString& base) {
    const std::optional<FilePart> file = filePart(request);
    if (!file) return refused("no file in the form");
    // Takes what follows the last dot, so "A.PNG" gives png; a name without a dot is used whole.
    const QString suffix = file->fileName.section(QLatin1Char('.'), -1).toLower();
    // The first picture becomes picture-0001. Numbers do not repeat because pictures are added and
    // not removed.
    const QString path = QStringLiteral("/reports/picture-%1.%2")
                             .arg(_pictures.size() + 1, 4, 10, QLatin1Char('0'))
                             .arg(suffix);
    _pictures.insert(path, Answer{200, pictureType(suffix), file->bytes});
    const QString url = base + path;
    return envelope({{"url", url.toStdString()}});
}

Answer FakeApiFeedback::report(const Request& request) {
    // With exceptions off, malformed text gives a discarded value, which is no object, so the one
    // check below covers it as well.
    const Json body = Json::parse(request.body.constData(),
                                  request.body.constData() + request.body.size(), nullptr, false);
    if (!body.is_object()) return refused("the report is no JSON object");
    _reports << body;
    return envelope(Json::object());
}

Answer FakeApiFeedback::list(const Request& request) const {
    const std::string code = request.queryValue(QStringLiteral("code")).toStdString();
    Json list = Json::array();
    for (qsizetype i = _reports.size() - 1; i >= 0; --i) {
        const Json& sent = _reports[i];
        // A report sent without a code is listed only for an empty code.
        if (sent.value("code", "") != code) continue;
        Json record = standingRecord(code);
        // The id follows from the position in the kept list, 100 for the first report, so it does
        // not change as more arrive.
        record["id"] = 100 + i;
        // Only these keys are taken from the report; the rest, such as the user name and the
        // dates, keep the standing values.
        for (const char* key : {"telegram_id", "description", "feedback_type", "pics", "log",
                                "benefit_log", "platform", "version"})
            if (sent.contains(key)) record[key] = sent[key];
        record["state"] = 1;  // waiting for the maker's answer
        list.push_back(record);
    }
    list.push_back(standingRecord(code));
    // The total includes the standing record: two matching reports give 3, and an unknown code
    // gives 1.
    return envelope({{"list", list}, {"total", list.size()}});
}
