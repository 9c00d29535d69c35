#pragma once

#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Work that must not hold up the thread that asks for it: the job runs on a thread pool and its
// result comes back to a callback on the thread of a receiver object, as a value. A task that
// was cancelled, or whose receiver was destroyed, never calls back; the job itself may look at
// the cancel flag and give up early (the same flag cuts an HTTP transfer short, see
// HttpOptions::cancel). Nothing ever waits for a job to end: it holds copies of what it needs.
namespace Async {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What the job sees of its task.
class Token
{
public:
    explicit Token(CancelFlag flag) : flag_(std::move(flag)) {}
    bool cancelled() const { return flag_->load(); }
    // For HttpOptions::cancel: the transfer ends as soon as the task is cancelled.
    const CancelFlag &flag() const { return flag_; }

private:
    CancelFlag flag_;
};

namespace detail {
struct State {
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    // The rest is touched on the receiver's thread only.
    bool delivered = false;
    bool ended = false;
    QList<QEventLoop *> waiters;
    void end()
    {
        ended = true;
        for (QEventLoop *loop : std::as_const(waiters))
            loop->quit();
    }
};
} // namespace detail

// The handle of one job. Copies share the job; an empty one stands for no job.
class Task
{
public:
    Task() = default;
    explicit Task(std::shared_ptr<detail::State> state) : state_(std::move(state)) {}

    bool isValid() const { return state_ != nullptr; }
    // From the receiver's thread: the callback will not be called, and the job's token reads
    // cancelled from now on.
    void cancel() const;
    bool isCancelled() const { return state_ && state_->cancel->load(); }
    // True once the callback has run (never for a cancelled task).
    bool isDelivered() const { return state_ && state_->delivered; }
    // True once the task is over for the receiver: delivered, cancelled, or dropped with its
    // receiver.
    bool hasEnded() const { return !state_ || state_->ended || state_->cancel->load(); }
    // From the receiver's thread: keeps events flowing until the task has ended. False when it
    // ended without delivering, or when the program left its event loop first (then nothing
    // is waited for).
    bool wait() const;
    const CancelFlag &cancelFlag() const { return state_->cancel; }

private:
    std::shared_ptr<detail::State> state_;
};

// The threads for jobs that may wait on the network until their time-outs. Never destroyed:
// quitting must not wait for such a job (the global pool is waited for when the application
// object goes); whatever still runs then ends with the process.
QThreadPool &unwaitedPool();

namespace detail {

template <typename Job> auto callJob(Job &job, const Token &token)
{
    if constexpr (std::is_invocable_v<Job &, const Token &>)
        return job(token);
    else
        return job();
}

template <typename Job> using JobResult = decltype(callJob(std::declval<Job &>(), std::declval<const Token &>()));

// Lives on the receiver's thread and is deleted there, by the call that delivers: the worker
// can always post to it, whatever became of the receiver meanwhile.
QObject *makeRelay(QObject *receiver);

} // namespace detail

// Runs job on pool (the global pool when none is given) and calls done(result) on receiver's
// thread, unless the task was cancelled or the receiver destroyed first. job is called with a
// const Token & when it takes one; done takes the job's result (nothing for a void job).
template <typename Job, typename Done> Task run(QObject *receiver, Job job, Done done, QThreadPool *pool = nullptr)
{
    using Result = detail::JobResult<Job>;
    auto state = std::make_shared<detail::State>();
    QObject *relay = detail::makeRelay(receiver);
    QPointer<QObject> target(receiver);
    (pool ? pool : QThreadPool::globalInstance())->start([state, relay, target, job, done]() mutable {
        const Token token(state->cancel);
        if constexpr (std::is_void_v<Result>) {
            const bool ran = !token.cancelled();
            if (ran)
                detail::callJob(job, token);
            QMetaObject::invokeMethod(
                relay,
                [state, relay, target, ran, done]() mutable {
                    // Checked here, on the receiver's thread: a cancel made there before this
                    // turn of its event loop always wins.
                    if (ran && target && !state->cancel->load()) {
                        done();
                        state->delivered = true;
                    }
                    state->end();
                    relay->deleteLater();
                },
                Qt::QueuedConnection);
        } else {
            std::optional<Result> result;
            if (!token.cancelled())
                result.emplace(detail::callJob(job, token));
            QMetaObject::invokeMethod(
                relay,
                [state, relay, target, result = std::move(result), done]() mutable {
                    if (result && target && !state->cancel->load()) {
                        done(std::move(*result));
                        state->delivered = true;
                    }
                    state->end();
                    relay->deleteLater();
                },
                Qt::QueuedConnection);
        }
    });
    return Task(state);
}

// Runs job on pool and waits for its result with events flowing: for a flow on the GUI thread
// that cannot go on without the result but must keep the windows alive meanwhile. Nothing when
// the program left its event loop first (the job is cancelled then and left to end on its own).
template <typename Job> std::optional<detail::JobResult<Job>> runAndWait(Job job, QThreadPool *pool = nullptr)
{
    using Result = detail::JobResult<Job>;
    static_assert(!std::is_void_v<Result>, "a job waited for gives a result");
    QObject receiver;
    std::optional<Result> result;
    const Task task = run(
        &receiver, std::move(job), [&result](Result value) { result = std::move(value); }, pool);
    if (!task.wait())
        task.cancel();
    return result;
}

} // namespace Async
