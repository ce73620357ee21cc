#pragma once

#include "l10n/translation.h"

#include <QString>

namespace testing_support {

// The text of `key` in the active locale, short enough for the tests' tables.
inline QString tr(const char* key) { return l10n::text(key); }

}  // namespace testing_support
