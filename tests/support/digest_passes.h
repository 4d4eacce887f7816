#pragma once
// Watches the digest passes (digest::SetPassObserver) while it lives: counts
// the moments each file's passes reach, runs an action at one of them, or
// holds a pass there until the test lets it go. Counting real passes tells a
// digest the run kept from one read again, without timing anything.

#include "common/digest.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class DigestPasses {
public:
    // Runs on the pass's thread, given the path as a string made there: no
    // string of the test's travels between the threads.
    using Action = std::function<void(const QString& path)>;

    DigestPasses()
    {
        digest::SetPassObserver([state = state_](digest::PassPoint point, const QString& path) {
            state->seen(point, path.toStdString());
        });
    }
    ~DigestPasses()
    {
        digest::SetPassObserver({});
        release();
    }

    // How many passes of `path` have reached `point`.
    int count(digest::PassPoint point, const QString& path) const
    {
        std::lock_guard lock(state_->mutex);
        return int(std::count(state_->seenPoints.begin(), state_->seenPoints.end(),
                              Point{point, path.toStdString()}));
    }
    // `action` runs when the next pass of `path` reaches `point`.
    void at(digest::PassPoint point, const QString& path, Action action)
    {
        std::lock_guard lock(state_->mutex);
        state_->actions.push_back({{point, path.toStdString()}, std::move(action)});
    }
    // The next pass of `path` waits at `point` until release() (a minute
    // only ends a frozen run). A pass on the window's thread is never held,
    // which would hang the test, but noted: onWindowThread().
    void holdAt(digest::PassPoint point, const QString& path)
    {
        at(point, path, [state = state_](const QString&) {
            std::unique_lock lock(state->mutex);
            if (state->onWindowThread)
                return;
            state->holding = true;
            state->cv.wait_for(lock, std::chrono::minutes(1), [&] { return state->released; });
            state->holding = false;
        });
    }
    bool holding() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->holding;
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->cv.notify_all();
    }
    bool onWindowThread() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->onWindowThread;
    }

private:
    struct Point {
        digest::PassPoint point;
        std::string path;
        bool operator==(const Point&) const = default;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<Point> seenPoints;
        std::vector<std::pair<Point, Action>> actions;
        bool holding = false;
        bool released = false;
        bool onWindowThread = false;

        void seen(digest::PassPoint point, const std::string& path)
        {
            Action action;
            {
                std::lock_guard lock(mutex);
                seenPoints.push_back({point, path});
                const QCoreApplication* app = QCoreApplication::instance();
                onWindowThread = onWindowThread || (app && QThread::currentThread() == app->thread());
                const auto it = std::find_if(actions.begin(), actions.end(),
                                             [&](const auto& a) { return a.first == seenPoints.back(); });
                if (it != actions.end()) {
                    action = std::move(it->second);
                    actions.erase(it);
                }
            }
            if (action)
                action(QString::fromStdString(path));
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testsupport
