#pragma once

// The rules of launching an instance that need no screen: the defaults, the request of
// a quick launch, the name rules of the launch form and the status line of a launch in
// progress.

#include "catalogue/image_catalogue.h"
#include "generated/protocol.h"
#include "launch_stream.h"

#include <QString>

#include <optional>
#include <set>

namespace kestrovan {

inline constexpr qint64 kGiB = 1024LL * 1024 * 1024;
inline constexpr qint64 kDefaultRam = kGiB;
inline constexpr qint64 kDefaultDisk = 5 * kGiB;
inline constexpr int kDefaultCpus = 1;
// The smallest sizes the launch form offers.
inline constexpr qint64 kLaunchMinimumRam = kGiB / 2;
inline constexpr qint64 kLaunchMinimumDisk = kGiB;

// a to z and A to Z, the letters an instance name starts with.
bool isAsciiLetter(QChar c);

// A byte count as the daemon reads it: decimal digits and "B".
QString bytesText(qint64 bytes);

// The image and remote of a launch: the image's first alias and, when that alias has
// one, its remote. False for an image without aliases, which cannot be launched.
bool setLaunchImage(LaunchRequest& request, const FindReply_ImageInfo& image);

// The quick launch: the name, the image, 1 CPU, 1 GiB of memory and 5 GiB of disk.
// Nothing for an image without aliases.
std::optional<LaunchRequest> quickLaunchRequest(const FindReply_ImageInfo& image,
                                                const QString& name);

// The message of the first name rule that the text breaks, or nothing when it is
// valid. An empty text is valid: the form then uses the generated name.
std::optional<QString> nameError(const QString& text, const std::set<QString>& names,
                                 const std::set<QString>& deletedNames);

// The status line of a running launch after its latest item (none yet: empty), and
// whether the launch can be cancelled at that point: only while an image downloads.
struct LaunchStatusLine {
    QString text;
    bool cancellable = false;
    bool operator==(const LaunchStatusLine&) const = default;
};
LaunchStatusLine launchStatusLine(const LaunchReply& reply);
LaunchStatusLine launchStatusLine(const MountReply& reply);

}  // namespace kestrovan
