#pragma once

// The GUI's provider container: shared state as cells, each a value replaced whole.
// Screens watch a cell's `changed` and read `get()`; only code that owns a cell calls
// `set`. A cell compares the new value with the old one and stays silent when they are
// equal, unless its equality is `NeverEqual` (the polled list and map, the notifiers
// that replace their state on every event).
//
// Cells live in the container keyed by name. A kept cell lives for the rest of the
// process once created; a family holds one cell per argument, and its cells are
// auto-disposed: the container keeps only a weak reference, so the cell goes when the
// last watcher drops its handle and is made afresh at the next use.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace kestrovan {

// The signal side of every cell (templates cannot declare signals).
class CellBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// The equality of a cell that notifies on every new value.
struct NeverEqual {
    template <class T>
    bool operator()(const T&, const T&) const {
        return false;
    }
};

// One value the container keeps under a name: what start-up hands in (a service, a
// store), or nothing until then.
template <class T>
class Held : public QObject {
public:
    T value{};
};

template <class T, class Equal = std::equal_to<T>>
class Cell : public CellBase {
public:
    explicit Cell(T initial = T{}) : m_value(std::move(initial)) {}

    const T& get() const { return m_value; }

    // Replaces the value; `changed` follows only when `Equal` tells them apart.
    void set(T value) {
        if (Equal{}(m_value, value)) return;
        m_value = std::move(value);
        Q_EMIT changed();
    }

private:
    T m_value;
};

using TextCell = Cell<QString>;

class ProviderContainer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ProviderContainer() override;
    Q_DISABLE_COPY_MOVE(ProviderContainer)

    // The kept cell `name`, made by `make` (returning std::unique_ptr<C>) at its first use.
    template <class C, class Make>
    C& kept(const QString& name, Make&& make) {
        auto found = m_kept.constFind(name);
        if (found != m_kept.constEnd()) return static_cast<C&>(**found);
        std::shared_ptr<QObject> cell(make());
        m_kept.insert(name, cell);
        return static_cast<C&>(*cell);
    }

    // The value kept under `name`, empty at its first use.
    template <class T>
    Held<T>& held(const QString& name) {
        return kept<Held<T>>(name, [] { return std::make_unique<Held<T>>(); });
    }

    // The family member `name`(`argument`); a handle keeps it alive.
    template <class C, class Make>
    std::shared_ptr<C> family(const QString& name, const QString& argument, Make&& make) {
        const QString key = name + QChar(0) + argument;
        if (std::shared_ptr<QObject> alive = m_family.value(key).lock())
            return std::static_pointer_cast<C>(alive);
        std::shared_ptr<C> cell(make());
        m_family.insert(key, cell);
        return cell;
    }

    // Whether the member exists (someone holds it); tests and disposal checks.
    bool hasFamilyMember(const QString& name, const QString& argument) const {
        return !m_family.value(name + QChar(0) + argument).expired();
    }

private:
    QHash<QString, std::shared_ptr<QObject>> m_kept;
    QHash<QString, std::weak_ptr<QObject>> m_family;
};

}  // namespace kestrovan
