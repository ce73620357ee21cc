#pragma once

#include <QThread>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace testing_support {

// The stack of a Windows thread: input that would overflow it must be refused before
// any recursive walk, and a test shows that here by running the reader on one.
inline constexpr uint kWindowsThreadStack = 1024 * 1024;

// Runs `work` on a thread with a 1 MiB stack and waits for its value.
template <class F>
std::invoke_result_t<F> onSmallStack(F work) {
    std::optional<std::invoke_result_t<F>> value;
    std::unique_ptr<QThread> thread(QThread::create([&] { value.emplace(work()); }));
    thread->setStackSize(kWindowsThreadStack);
    thread->start();
    thread->wait();
    return std::move(*value);
}

}  // namespace testing_support
