// The main window's load worker: one load at a time, in order, the newest
// waiting request replacing an older one, joined on stop.

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "LoadWorker.h"

namespace {

// A latch the test opens to let a job finish.
struct Gate {
    // One mutex guards both flags; both condition waits use predicates, so a release() or entry
    // signalled before the other side waits is not lost.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    // Marks entry and wakes waitEntered() before blocking, so the test knows the job is inside the
    // worker and still holding it.
    void enterAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    // Returning from here guarantees the first job is running, so any later post() becomes the
    // waiting request rather than starting at once.
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

} // namespace

class LoadWorkerTest : public QObject {
    Q_OBJECT
private slots:
    void newestWaitingRequestReplacesOlderOnes();
    void jobsNeverOverlapAndRunOffTheCallerThread();
    void stopLetsTheRunningJobFinishAndDropsTheWaitingOne();
    void cancelPendingAndWaitIdle();
    void aThrowingJobDoesNotStopTheWorker();
};

// Job 0 blocks in the gate while jobs 1 to 5 are posted; each replaces the one waiting, so only
// job 5 runs after release: ran is {0, 5} and started() is 2.
void LoadWorkerTest::newestWaitingRequestReplacesOlderOnes() {
    tf::LoadWorker worker;
    Gate gate;
    std::mutex mutex;
    std::vector<int> ran;
    worker.post([&] {
        gate.enterAndWait();
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(0);
    });
    gate.waitEntered();
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(worker.post([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(i);
        }));
    }
    // Still busy because job 0 has not been released.
    QVERIFY(worker.busy());
    gate.release();
    worker.waitIdle();
    QVERIFY(!worker.busy());
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(ran, (std::vector<int>{0, 5}));
    QCOMPARE(worker.started(), 2ul);
}

void LoadWorkerTest::jobsNeverOverlapAndRunOffTheCallerThread() {
    tf::LoadWorker worker;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    // Waiting after i = 0, 7, ..., 196 gives 29 waits, and each one ensures the job just posted
    // ran, hence the bound of 29 done; jobs dropped by replacement make the total vary.
    for (int i = 0; i < 200; ++i) {
        worker.post([&] {
            // A second concurrent job would push the counter past 1 and count as an overlap.
            if (++running > 1)
                ++overlaps;
            if (std::this_thread::get_id() == caller)
                onCaller = true;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            --running;
            ++done;
        });
        if (i % 7 == 0)
            worker.waitIdle();
    }
    worker.waitIdle();
    QCOMPARE(overlaps.load(), 0);
    QVERIFY(!onCaller.load());
    QVERIFY(done.load() >= 29); // at least every job that was waited for
    QVERIFY(!worker.onWorkerThread());
}

void LoadWorkerTest::stopLetsTheRunningJobFinishAndDropsTheWaitingOne() {
    auto worker = std::make_unique<tf::LoadWorker>();
    Gate gate;
    std::atomic<bool> firstDone{false}, secondRan{false};
    worker->post([&] {
        gate.enterAndWait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        firstDone = true;
    });
    gate.waitEntered();
    worker->post([&] { secondRan = true; });
    // Spins until stop() has discarded the pending job, then opens the gate, so stop() meets a job
    // that is still running.
    std::thread opener([&] {
        // Released once stop() has dropped the waiting job, so that it meets a running one.
        while (worker->hasPending())
            std::this_thread::yield();
        gate.release();
    });
    worker->stop();
    // Joined: the running job has finished, the waiting one never starts.
    QVERIFY(firstDone.load());
    QVERIFY(!secondRan.load());
    // After stop(), post() refuses new work and returns false.
    QVERIFY(!worker->post([&] { secondRan = true; }));
    // stop() returned only after the first job finished, which needed release(), so the opener is
    // already past its loop when the worker is destroyed.
    worker.reset();
    opener.join();
    QVERIFY(!secondRan.load());
}

void LoadWorkerTest::cancelPendingAndWaitIdle() {
    tf::LoadWorker worker;
    // With nothing waiting, cancelPending() reports false and waitIdle() returns immediately.
    QVERIFY(!worker.cancelPending());
    worker.waitIdle(); // nothing to wait for
    Gate gate;
    std::atomic<bool> cancelledRan{false};
    worker.post([&] { gate.enterAndWait(); });
    gate.waitEntered();
    worker.post([&] { cancelledRan = true; });
    // True because the second job was still waiting; it never starts, so started() stays 1.
    QVERIFY(worker.cancelPending());
    gate.release();
    worker.waitIdle();
    QVERIFY(!cancelledRan.load());
    QCOMPARE(worker.started(), 1ul);
}

void LoadWorkerTest::aThrowingJobDoesNotStopTheWorker() {
    tf::LoadWorker worker;
    std::atomic<bool> after{false};
    // The exception is contained on the worker thread; the next post still runs.
    worker.post([] { throw std::runtime_error("bad book"); });
    worker.waitIdle();
    worker.post([&] { after = true; });
    worker.waitIdle();
    QVERIFY(after.load());
}

QTEST_GUILESS_MAIN(LoadWorkerTest)
#include "tst_mainframe_worker.moc"
