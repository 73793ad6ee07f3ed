#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace keyloom::test {

namespace detail {
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
} // namespace detail

// Runs the event loop until the task ends; returns its value or rethrows its exception.
// (QCoro::waitFor never returns when the task throws.) Needs a QCoreApplication.
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> settling = detail::settle(std::move(task), result, error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace keyloom::test
