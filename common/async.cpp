#include "common/async.h"

#include <QCoreApplication>

namespace {

// Enough for both posting runs, the notice page and the calls waited for, with room for jobs
// that were abandoned and have not yet given up.
constexpr int kUnwaitedThreadCount = 16;

} // namespace

namespace Async {

void Task::cancel() const
{
    if (!state_)
        return;
    state_->cancel->store(true);
    state_->end();
}

bool Task::wait() const
{
    if (!state_)
        return false;
    if (!hasEnded()) {
        QEventLoop loop;
        state_->waiters.append(&loop);
        // Also ends (at once, or when already asked) when the program leaves its event loop.
        loop.exec();
        state_->waiters.removeOne(&loop);
    }
    return state_->delivered;
}

QThreadPool &unwaitedPool()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(kUnwaitedThreadCount);
        return threads;
    }();
    return *pool;
}

namespace detail {

QObject *makeRelay(QObject *receiver)
{
    Q_ASSERT(receiver);
    auto *relay = new QObject;
    if (receiver->thread() != relay->thread())
        relay->moveToThread(receiver->thread());
    return relay;
}

} // namespace detail

} // namespace Async
