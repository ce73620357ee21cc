#pragma once

#include <QString>

#include <optional>

// The storage side's numeric error codes and their messages.
class ErrorCodeConfig {
public:
    ErrorCodeConfig() = delete;

    // The translation key of `code`; none for a code the table lacks.
    static std::optional<QString> translationKey(int code);
    // The translated message of `code` in the active locale; none for an unknown code.
    static std::optional<QString> getMessage(int code);
};
