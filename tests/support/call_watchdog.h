#pragma once
// A call that never returns (a loop in the toolkit, say) would stop the test
// program for good and the whole suite with it.  Under a watchdog, a watched
// call that has not returned within the limit ends the program at once with
// a message naming the call: the test fails instead of hanging.
//
// The limit is a last resort for a call that loops, not a measure of speed:
// choose it far above what any call that returns takes.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testing_support {

class CallWatchdog {
public:
    explicit CallWatchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
    ~CallWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Runs the call under watch and returns what it returns.
    template <class Call>
    auto operator()(const QString& what, Call&& call)
    {
        begin(what);
        struct End {
            CallWatchdog* dog;
            ~End() { dog->end(); }
        } end{this};
        return call();
    }

private:
    void begin(const QString& what)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call_ = what.toUtf8();
            ++generation_;
            running_ = true;
        }
        changed_.notify_all();
    }

    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        }
        changed_.notify_all();
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (!running_) {
                changed_.wait(lock, [this] { return stopping_ || running_; });
                continue;
            }
            const quint64 watched = generation_;
            const bool moved = changed_.wait_for(
                lock, limit_, [&] { return stopping_ || !running_ || generation_ != watched; });
            if (!moved) {
                std::fprintf(stderr, "FAIL!  : no answer within %lld s: %s\n", static_cast<long long>(limit_.count()),
                             call_.constData());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray call_;
    quint64 generation_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace testing_support
