/*
 * Orders a reply's images for the page by sorting copies into groups and joining the groups again.
 * The two featured images are pulled out first, so the group tests see only what is left. The
 * input is not changed, and the result can be longer than the input, because the core and
 * appliance tests do not exclude each other.
 */
#include "catalogue/image_catalogue.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace kestrovan {

namespace {

// The whole alias must match here, unlike the substring tests below: "lts" matches, while a longer
// alias containing it does not.
bool hasAlias(const FindReply_ImageInfo& image, const char* alias) {
    return std::any_of(image.aliases_info().begin(), image.aliases_info().end(),
                       [alias](const FindReply_AliasInfo& info) { return info.alias() == alias; });
}

// Takes the first image with the alias out of `images`.
std::optional<FindReply_ImageInfo> takeAliased(ImageInfos& images, const char* alias) {
    const auto found = std::find_if(images.begin(), images.end(),
                                    [alias](const auto& image) { return hasAlias(image, alias); });
    if (found == images.end()) return std::nullopt;
    // Moved out before the erase, which shifts later images down and invalidates the iterator.
    FindReply_ImageInfo taken = std::move(*found);
    images.erase(found);
    return taken;
}

// Larger release text first, comparing UTF-16 code units.
void sortByReleaseDecreasing(ImageInfos& images) {
    std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
        // This is text order, not number order: "9.10" comes before "24.04" because '9' is greater
        // than '2'. The stable sort keeps equal releases in reply order.
        return QString::fromStdString(a.release()) > QString::fromStdString(b.release());
    });
}

}  // namespace

bool isCoreImage(const FindReply_ImageInfo& image) {
    return std::any_of(image.aliases_info().begin(), image.aliases_info().end(),
                       [](const FindReply_AliasInfo& info) {
                           return info.alias().find("core") != std::string::npos;
                       });
}

bool isApplianceImage(const FindReply_ImageInfo& image) {
    return std::any_of(image.aliases_info().begin(), image.aliases_info().end(),
                       [](const FindReply_AliasInfo& info) {
                           return info.remote_name().find("appliance") != std::string::npos;
                       });
}

ImageInfos sortImages(const ImageInfos& images) {
    // The images are taken out of a copy. An image with both aliases goes to "lts", and "devel"
    // then falls to the next image that has it, if there is one.
    ImageInfos rest = images;
    const std::optional<FindReply_ImageInfo> lts = takeAliased(rest, "lts");
    const std::optional<FindReply_ImageInfo> devel = takeAliased(rest, "devel");

    ImageInfos ordinary, core, appliances;
    for (const FindReply_ImageInfo& image : rest) {
        const bool isCore = isCoreImage(image);
        const bool isAppliance = isApplianceImage(image);
        // An image that is both core and appliance passes the last two tests and is listed twice.
        // One already taken as "lts" or "devel" reaches none of the groups.
        if (!isCore && !isAppliance) ordinary.push_back(image);
        if (isCore) core.push_back(image);
        if (isAppliance) appliances.push_back(image);
    }
    sortByReleaseDecreasing(ordinary);
    sortByReleaseDecreasing(core);

    ImageInfos result;
    if (lts) result.push_back(*lts);
    std::move(ordinary.begin(), ordinary.end(), std::back_inserter(result));
    if (devel) result.push_back(*devel);
    std::move(core.begin(), core.end(), std::back_inserter(result));
    std::move(appliances.begin(), appliances.end(), std::back_inserter(result));
    return result;
}

// The codename is added for non-core images even when it is empty, which leaves a trailing space.
QString imageName(const FindReply_ImageInfo& image) {
    QString name =
        QString::fromStdString(image.os()) + u' ' + QString::fromStdString(image.release());
    if (!isCoreImage(image)) name += u' ' + QString::fromStdString(image.codename());
    return name;
}

}  // namespace kestrovan
