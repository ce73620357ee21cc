#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace tray_menu::test {

// Runs a task of the tray model to its end and gives its value.
template <class T>
T run(QCoro::Task<T>&& task) {
    std::optional<T> result;
    auto keep = [](QCoro::Task<T> job, std::optional<T>& out) -> QCoro::Task<> {
        out.emplace(co_await std::move(job));
    };
    auto job = keep(std::move(task), result);
    QCoro::waitFor(std::move(job));
    return std::move(*result);
}

}  // namespace tray_menu::test
