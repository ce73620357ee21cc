/*
 * Builds launch requests and the wording shown around a launch; every function works from its
 * arguments alone and keeps no state. quickLaunchRequest fills a request with the fixed defaults
 * and relies on setLaunchImage to refuse an image that has nothing to launch. nameError tests a
 * typed name rule by rule and stops at the first one broken. The launchStatusLine overloads reduce
 * a launch or mount reply to one line of text and a cancel flag.
 */
#include "launch/launch_rules.h"

namespace kestrovan {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

QString bytesText(qint64 bytes) { return QString::number(bytes) + u'B'; }

bool setLaunchImage(LaunchRequest& request, const FindReply_ImageInfo& image) {
    // Returns before the request is touched; reading index 0 of an empty list would be out of
    // range.
    if (image.aliases_info().empty()) return false;
    const FindReply_AliasInfo& alias = image.aliases_info(0);
    request.set_image(alias.alias());
    // Without a remote the field is left as it was, so start from a request with no remote set, as
    // quickLaunchRequest does.
    if (!alias.remote_name().empty()) request.set_remote_name(alias.remote_name());
    return true;
}

std::optional<LaunchRequest> quickLaunchRequest(const FindReply_ImageInfo& image,
                                                const QString& name) {
    LaunchRequest request;
    request.set_instance_name(name.toStdString());
    if (!setLaunchImage(request, image)) return std::nullopt;
    request.set_num_cores(kDefaultCpus);
    // Sizes travel as text: 1 GiB becomes "1073741824B" and 5 GiB becomes "5368709120B".
    request.set_mem_size(bytesText(kDefaultRam).toStdString());
    request.set_disk_space(bytesText(kDefaultDisk).toStdString());
    return request;
}

std::optional<QString> nameError(const QString& text, const std::set<QString>& names,
                                 const std::set<QString>& deletedNames) {
    if (text.isEmpty()) return std::nullopt;
    // Length comes before the other rules, so "1" is reported as too short, not as starting with a
    // digit.
    if (text.size() < 2) return QStringLiteral("Name must be at least 2 characters");
    for (const QChar c : text)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-')
            return QStringLiteral("Name must contain only letters, numbers and dashes");
    if (!isAsciiLetter(text.front())) return QStringLiteral("Name must start with a letter");
    // The loop above let only letters, digits and dashes through, so what fails here is a trailing
    // dash, as in "ab-".
    if (!isAsciiLetter(text.back()) && !isAsciiDigit(text.back()))
        return QStringLiteral("Name must end in digit or letter");
    // The lookup is exact and case-sensitive: "Vm1" passes while "vm1" exists. A name in both sets
    // gets the first message.
    if (names.count(text)) return QStringLiteral("Name is already in use");
    if (deletedNames.count(text))
        return QStringLiteral("Name is already in use by a deleted instance");
    return std::nullopt;
}

LaunchStatusLine launchStatusLine(const LaunchReply& reply) {
    switch (reply.create_oneof_case()) {
        case LaunchReply::kLaunchProgress: {
            const LaunchProgress& progress = reply.launch_progress();
            // Tested before the percentage, so a verify step is never shown as a cancellable
            // download.
            if (progressTypeOf(progress) == LaunchProgress::VERIFY)
                return {QStringLiteral("Verifying image"), false};
            const QString percent = QString::fromStdString(progress.percent_complete());
            // A step without a known share ("-1": extracting, waiting for the instance)
            // is no download; its message says what goes on.
            if (percent.startsWith(u'-')) {
                const QString message = QString::fromStdString(reply.reply_message());
                return {message.isEmpty() ? QStringLiteral("Preparing image") : message, false};
            }
            return {QStringLiteral("Downloading image ") + percent + u'%', true};
        }
        case LaunchReply::kCreateMessage:
            return {QString::fromStdString(reply.create_message()), false};
        default:
            return {QString::fromStdString(reply.reply_message()), false};
    }
}

LaunchStatusLine launchStatusLine(const MountReply& reply) {
    return {QString::fromStdString(reply.reply_message()), false};
}

}  // namespace kestrovan
