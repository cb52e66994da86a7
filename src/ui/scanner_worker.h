// Runs the scanner's slow calls for the window on a thread of their own: the
// probe after the start-up and the device list of the scanner chooser. SANE
// looks for devices on every back end it knows, the network ones included,
// which takes seconds; on the window's thread that froze the window.
//
// One job runs at a time (libsane is not safe for calls from two threads at
// once); a job posted while another runs waits for it. A job runs on the
// worker thread and returns the part that runs afterwards on the window's
// thread (taking its result in). busyChanged tells when the first job starts
// and when the last one has ended.
//
// The destructor waits for a running job: the window is gone by then, and
// libsane is left (sane_exit) only after the job's own calls have ended. The
// part a job left for the window's thread is dropped.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <thread>

namespace qs::ui {

class ScannerWorker : public QObject {
    Q_OBJECT
  public:
    // Runs on the worker thread; returns what runs on the window's thread
    // after it (may be empty).
    using Job = std::function<std::function<void()>()>;

    explicit ScannerWorker(QObject* parent = nullptr);
    ~ScannerWorker() override;
    ScannerWorker(const ScannerWorker&) = delete;
    ScannerWorker& operator=(const ScannerWorker&) = delete;

    // Starts the job now, or after the jobs before it.
    void post(Job job);
    // A job is running or waiting.
    bool busy() const { return running_ || !queue_.empty(); }

  signals:
    void busyChanged(bool busy);

  private:
    void startNext();
    void finished(const std::function<void()>& then);

    std::deque<Job> queue_;
    std::thread thread_;
    bool running_ = false;
};

}  // namespace qs::ui
