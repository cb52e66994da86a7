#include "ui/scanner_worker.h"

#include <QMetaObject>
#include <exception>

namespace qs::ui {

ScannerWorker::ScannerWorker(QObject* parent) : QObject(parent) {}

ScannerWorker::~ScannerWorker() {
    queue_.clear();
    if (thread_.joinable()) thread_.join();
}

void ScannerWorker::post(Job job) {
    const bool wasBusy = busy();
    queue_.push_back(std::move(job));
    if (!running_) startNext();
    if (!wasBusy) emit busyChanged(true);
}

void ScannerWorker::startNext() {
    if (thread_.joinable()) thread_.join();
    Job job = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    thread_ = std::thread([this, job = std::move(job)] {
        std::function<void()> then;
        try {
            then = job();
        } catch (const std::exception&) {
            // A job reports its own failures in its result; anything else
            // leaves nothing for the window to take in.
        }
        // Queued to this object: dropped when it is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, then] { finished(then); }, Qt::QueuedConnection);
    });
}

void ScannerWorker::finished(const std::function<void()>& then) {
    thread_.join();
    running_ = false;
    if (!queue_.empty()) startNext();
    if (then) then();
    if (!busy()) emit busyChanged(false);
}

}  // namespace qs::ui
