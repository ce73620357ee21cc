#pragma once

// The images the catalogue offers: their order on the page and their display names.

#include "generated/protocol.h"

#include <QString>

#include <vector>

namespace kestrovan {

using ImageInfos = std::vector<FindReply_ImageInfo>;

// Some alias contains "core" (case-sensitive).
bool isCoreImage(const FindReply_ImageInfo& image);
// Some alias's remote name contains "appliance" (case-sensitive).
bool isApplianceImage(const FindReply_ImageInfo& image);

// The catalogue order of one find reply's images: the first image aliased "lts"; the
// rest that are neither core nor appliance, by release text from high to low; the
// first image aliased "devel"; the core images by release from high to low; the
// appliances in reply order. An image that is both core and appliance stands in both.
ImageInfos sortImages(const ImageInfos& images);

// "<os> <release>", then " <codename>" unless the image is a core image.
QString imageName(const FindReply_ImageInfo& image);

}  // namespace kestrovan
