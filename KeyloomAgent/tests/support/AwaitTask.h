#pragma once

#include "KeyloomAgent/tests/support/TestApplication.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace keyloom::testing {

namespace detail {

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error)
{
    try {
        result = co_await task;
    } catch (...) {
        error = std::current_exception();
    }
}

inline QCoro::Task<void> capture(QCoro::Task<void> &task, std::exception_ptr &error)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
}

} // namespace detail

// Runs the event loop until the task is done; rethrows what it threw (QCoro::waitFor would hang).
template <typename T>
T await(QCoro::Task<T> task)
{
    ensureTestApplication();
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::capture(task, error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor(detail::capture(task, result, error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace keyloom::testing
