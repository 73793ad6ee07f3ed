#pragma once

#include "KeyloomAgent/tests/support/TestApplication.h"
#include "KeyloomAgentCore/tests/support/AwaitTask.h"

#include <utility>

namespace keyloom::testing {

// Runs the event loop until the task is done and rethrows what it threw, in the test application.
template <typename T>
T await(QCoro::Task<T> task)
{
    ensureTestApplication();
    return test::awaitTask(std::move(task));
}

} // namespace keyloom::testing
