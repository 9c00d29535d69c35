#include "common/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A job that holds until the test lets it go, so the test can act while it is under way.
struct Gate {
    QSemaphore started;
    QSemaphore release;
};

// Keeps the test thread's events flowing until check() holds or two seconds have passed.
bool eventually(const std::function<bool()> &check)
{
    QElapsedTimer timer;
    timer.start();
    while (!check() && timer.elapsed() < 2000)
        QTest::qWait(5);
    return check();
}

TEST(Async, TheResultComesBackOnTheReceiversThread)
{
    // One receiver on the test's own thread, one on a thread of its own with an event loop.
    QThread other;
    other.start();
    auto *there = new QObject;
    there->moveToThread(&other);
    QObject here;
    struct Seen {
        QThread *jobThread = nullptr;
        QThread *callbackThread = nullptr;
        int value = 0;
    };
    for (QObject *receiver : {static_cast<QObject *>(&here), there}) {
        auto seen = std::make_shared<Seen>();
        std::atomic<bool> done{false};
        Async::run(
            receiver,
            [seen] {
                seen->jobThread = QThread::currentThread();
                return 42;
            },
            [seen, &done](int value) {
                seen->value = value;
                seen->callbackThread = QThread::currentThread();
                done = true;
            });
        ASSERT_TRUE(eventually([&] { return done.load(); }));
        EXPECT_EQ(seen->value, 42);
        EXPECT_EQ(seen->callbackThread, receiver->thread());
        EXPECT_NE(seen->jobThread, receiver->thread()) << "the job ran on the pool";
    }
    QMetaObject::invokeMethod(
        there, [there] { delete there; }, Qt::BlockingQueuedConnection);
    other.quit();
    other.wait();
}

TEST(Async, ACancelledTaskNeverCallsBackAndItsJobSeesTheFlag)
{
    QObject receiver;
    Gate gate;
    std::atomic<bool> sawCancel{false};
    int callbacks = 0;
    const Async::Task task = Async::run(
        &receiver,
        [&gate, &sawCancel](const Async::Token &token) {
            gate.started.release();
            gate.release.acquire();
            sawCancel = token.cancelled();
            return QStringLiteral("late");
        },
        [&callbacks](const QString &) { ++callbacks; });
    ASSERT_TRUE(gate.started.tryAcquire(1, 2000));
    EXPECT_FALSE(task.hasEnded());
    task.cancel();
    EXPECT_TRUE(task.hasEnded());
    gate.release.release();
    // The job's result still travels back to the receiver's thread, where it is dropped.
    QTest::qWait(100);
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(callbacks, 0);
    EXPECT_FALSE(task.isDelivered());
    EXPECT_FALSE(task.wait()) << "waiting for a cancelled task ends at once";

    // Cancelled after the job ended but before the receiver's thread took the result: still
    // nothing, because the check is made on the receiver's thread.
    std::atomic<bool> jobEnded{false};
    const Async::Task finished = Async::run(
        &receiver, [&jobEnded] { jobEnded = true; }, [&callbacks] { ++callbacks; });
    while (!jobEnded.load())
        QThread::msleep(1);
    QThread::msleep(20);
    finished.cancel();
    QTest::qWait(50);
    EXPECT_EQ(callbacks, 0);
}

TEST(Async, AReceiverDestroyedBeforeTheJobEndsIsNeverCalled)
{
    Gate gate;
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto receiver = std::make_unique<QObject>();
    const Async::Task task = Async::run(
        receiver.get(),
        [&gate] {
            gate.started.release();
            gate.release.acquire();
            return std::vector<int>(1000, 7);
        },
        [calls, object = receiver.get()](const std::vector<int> &) {
            ++*calls;
            object->setObjectName(QStringLiteral("touched")); // would be a use after free
        });
    ASSERT_TRUE(gate.started.tryAcquire(1, 2000));
    receiver.reset();
    gate.release.release();
    EXPECT_TRUE(eventually([&] { return task.hasEnded(); })) << "the task ends all the same";
    EXPECT_EQ(calls->load(), 0);
    EXPECT_FALSE(task.isDelivered());

    // Destroyed on its own thread while that thread is busy: the result already queued there is
    // dropped with it.
    QThread other;
    other.start();
    auto *far = new QObject;
    far->moveToThread(&other);
    std::atomic<bool> jobEnded{false};
    Async::run(
        far, [&jobEnded] { jobEnded = true; }, [calls] { ++*calls; });
    QMetaObject::invokeMethod(
        far,
        [far, &jobEnded] {
            while (!jobEnded.load())
                QThread::msleep(1);
            QThread::msleep(20);
            delete far;
        },
        Qt::BlockingQueuedConnection);
    QTest::qWait(50);
    other.quit();
    other.wait();
    EXPECT_EQ(calls->load(), 0);
}

TEST(Async, WaitingKeepsEventsFlowingAndGivesTheResult)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    const std::optional<int> result = Async::runAndWait([] {
        QThread::msleep(200);
        return 7;
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 7);
    EXPECT_GE(ticks, 5) << "the thread's timers went on meanwhile";
}

TEST(Async, SeveralWaitersOfOneTaskAllWakeWithTheResult)
{
    QObject receiver;
    Gate gate;
    int value = 0;
    const Async::Task task = Async::run(
        &receiver,
        [&gate] {
            gate.release.acquire();
            return 5;
        },
        [&value](int v) { value = v; });
    // A second wait begins inside the first one's loop, as a click during a wait does.
    bool innerDelivered = false;
    QTimer::singleShot(10, [&] {
        QTimer::singleShot(10, [&gate] { gate.release.release(); });
        innerDelivered = task.wait();
    });
    EXPECT_TRUE(task.wait());
    EXPECT_TRUE(innerDelivered);
    EXPECT_EQ(value, 5);
}

} // namespace
