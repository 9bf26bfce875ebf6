#include "Platform/Process/ForkingThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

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
                (*created->work)();
                created->work = nullptr;
                created->done = true;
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
    Channel& shared = channel();
    const std::lock_guard turn(shared.turn);
    std::unique_lock lock(shared.mutex);
    shared.done = false;
    shared.work = &work;
    shared.changed.notify_all();
    shared.changed.wait(lock, [&shared] { return shared.done; });
}

} // namespace varnulo
