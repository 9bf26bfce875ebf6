#include "Platform/Process/ForkingThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace varnulo {
namespace {

struct Channel {
    std::mutex turn;  // one caller at a time
    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    const std::function<void()>* work = nullptr;
    bool done = false;
};

Channel& channel()
{
    // Never destroyed: the thread may still wait on it while static objects go at exit.
    static Channel* const shared = [] {
        auto* created = new Channel;
        std::thread([created] {
            for (;;) {
                std::unique_lock lock(created->mutex);
                created->changed.wait(lock, [created] { return created->work != nullptr; });
                const std::function<void()>* work = created->work;
                lock.unlock();
                (*work)();
                lock.lock();
                created->work = nullptr;
                created->done = true;
                lock.unlock();
                // Told once the lock is free, so the caller does not wake only to wait for it.
                created->changed.notify_all();
            }
        }).detach();
        return created;
    }();
    return *shared;
}

} // namespace

void ForkingThread::run(const std::function<void()>& work)
{
    // The main thread's ID is the process's: it ends only with the process.
    if (::gettid() == ::getpid()) {
        work();
        return;
    }
    Channel& shared = channel();
    const std::lock_guard turn(shared.turn);
    {
        const std::lock_guard lock(shared.mutex);
        shared.done = false;
        shared.work = &work;
    }
    shared.changed.notify_all();
    std::unique_lock lock(shared.mutex);
    shared.changed.wait(lock, [&shared] { return shared.done; });
}

} // namespace varnulo
