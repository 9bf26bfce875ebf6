#include "Support/SerialWorker.h"

namespace varnulo {

SerialWorker::SerialWorker() : m_thread([this] { loop(); }) {}

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialWorker::post(std::function<void()> job, std::function<void()> then)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(job), std::move(then)});
    }
    m_wake.notify_one();
}

bool SerialWorker::isWorkerThread() const noexcept
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialWorker::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // Drain before stopping: a queued job (the last log line) must not be lost at exit.
        if (m_jobs.empty()) {
            return;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        lock.unlock();
        try {
            job.work();
        } catch (...) {
            // A posted job has nobody to report to; awaited jobs catch their own failures.
        }
        // Released before the worker counts as idle: nothing of the job runs beside runIfIdle.
        job.work = nullptr;
        lock.lock();
        m_running = false;
        if (job.then) {
            lock.unlock();
            job.then();
            lock.lock();
        }
    }
}

} // namespace varnulo
