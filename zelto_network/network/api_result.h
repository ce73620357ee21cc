#pragma once

#include <QString>

#include <optional>
#include <utility>

// The answer of an API call that yields a model: the model, nothing (the server did
// not answer with code 200), or a failure (a missing configuration key, a reply whose
// data cannot be read as the model) with its text.
template <class T>
struct ApiResult {
    std::optional<T> value;
    QString error;

    static ApiResult of(T model) { return {std::move(model), {}}; }
    static ApiResult nothing() { return {}; }
    static ApiResult failure(QString why) { return {std::nullopt, std::move(why)}; }

    bool failed() const { return !error.isEmpty(); }
    bool has_value() const { return value.has_value(); }
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};
