#pragma once

#include <QObject>

#include <utility>

// Non-template base so that views can connect to `changed` of any Observable.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// A value that notifies its watchers only when it really changes.
template <class T>
class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject* parent = nullptr)
        : ObservableBase(parent), _value(std::move(initial)) {}

    const T& value() const { return _value; }
    const T& operator()() const { return _value; }

    void set(T value) {
        if (_value == value) return;
        _value = std::move(value);
        emit changed();
    }

    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

private:
    T _value;
};
