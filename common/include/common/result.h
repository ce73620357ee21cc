#pragma once

// The one result type of the suite: a value or the reason there is none. A failure
// is a failure whatever its text, so an empty message never reads as success.
// Shaped like std::expected (has_value, value, error, value_or, operator bool), which
// not every toolchain the suite builds with offers yet.

#include <QString>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

// Why an operation has no value.
struct Failure {
    QString message;

    friend bool operator==(const Failure&, const Failure&) = default;
};

// Marks a value as the error of an Expected, as std::unexpected does.
template <class E>
struct Unexpected {
    E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

// A failure with `message`, convertible to any Result<T>.
inline Unexpected<Failure> fail(QString message) { return {Failure{std::move(message)}}; }

template <class T, class E = Failure>
class [[nodiscard]] Expected {
public:
    template <class U = T, std::enable_if_t<std::is_default_constructible_v<U>, int> = 0>
    Expected() : m_state(std::in_place_index<0>) {}
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <class U, std::enable_if_t<std::is_constructible_v<E, U>, int> = 0>
    Expected(Unexpected<U> error) : m_state(std::in_place_index<1>, std::move(error.error)) {}
    // An error may stand for itself where it cannot be mistaken for a value.
    template <class F = E,
              std::enable_if_t<!std::is_convertible_v<F, T> && !std::is_same_v<T, F>, int> = 0>
    Expected(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    const E& error() const& { return std::get<1>(m_state); }
    E&& error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, E> m_state;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class U, std::enable_if_t<std::is_constructible_v<E, U>, int> = 0>
    Expected(Unexpected<U> error) : m_failed(true), m_error(std::move(error.error)) {}
    Expected(E error) : m_failed(true), m_error(std::move(error)) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const {}

    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    bool m_failed = false;
    E m_error{};
};

template <class T = void>
using Result = Expected<T, Failure>;

// Inside a catch block: the exception in flight as a failure (its what() text, or
// "unknown error" for anything that is not a std::exception).
inline Failure currentExceptionFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return Failure{QString::fromUtf8(e.what())};
    } catch (...) {
        return Failure{QStringLiteral("unknown error")};
    }
}
