// The TOML reader and the LocatorURL patch of the storage node's configuration. Any
// text: no crash, no exception. A patch either leaves the text as it was or gives a text
// that parses, holds the URL as [Network] LocatorURL and keeps every other key and value.
#include "fuzz_check.h"
#include "fuzz_input.h"

#include "config/toml_config.h"
#include "config/toml_text.h"

#include <QString>

namespace {

// The tables without [Network] LocatorURL (and without a [Network] that only held it),
// in written form, so that values that never equal themselves (nan) still compare.
QString withoutLocator(toml::table table) {
    if (toml::table* network = table["Network"].as_table()) {
        network->erase("LocatorURL");
        if (network->empty()) table.erase("Network");
    }
    return toml_text::write(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::string_view urlPart = input.next();
    const std::string_view textPart = input.rest();
    const QString url = QString::fromUtf8(urlPart.data(), static_cast<qsizetype>(urlPart.size()));
    const QString text =
        QString::fromUtf8(textPart.data(), static_cast<qsizetype>(textPart.size()));

    const Result<toml::table> original = toml_text::parse(text);
    if (original) {
        const Result<toml::table> again = toml_text::parse(toml_text::write(*original));
        FUZZ_CHECK(again.has_value());
    }

    const QString patched = TomlConfig::updateLocatorUrl(text, url);
    if (patched == text) return 0;
    FUZZ_CHECK(original.has_value());
    const Result<toml::table> result = toml_text::parse(patched);
    FUZZ_CHECK(result.has_value());
    const std::optional<std::string> locator =
        (*result)["Network"]["LocatorURL"].value<std::string>();
    FUZZ_CHECK(locator && QString::fromStdString(*locator) == url);
    FUZZ_CHECK(withoutLocator(*result) == withoutLocator(*original));
    return 0;
}
