#pragma once

#include <QException>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <type_traits>
#include <utility>

namespace keyloom {

// Runs blocking work on the pool and awaits it without holding up the calling thread. What the work
// throws is thrown from the task as it was: QtConcurrent wraps every exception that is no QException.
// Pass a named function object: GCC 12 destroys a lambda written inside a co_await expression twice.
template <typename Function>
auto runOnPool(QThreadPool *pool, Function function) -> QCoro::Task<std::invoke_result_t<Function>>
{
    using Result = std::invoke_result_t<Function>;
    QFuture<Result> future = QtConcurrent::run(pool, std::move(function));
    try {
        if constexpr (std::is_void_v<Result>)
            co_await future;
        else
            co_return co_await future;
    } catch (const QUnhandledException &unhandled) {
        if (unhandled.exception())
            std::rethrow_exception(unhandled.exception());
        throw;
    }
}

} // namespace keyloom
