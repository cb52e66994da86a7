// The native-messaging channel between the browser extension and the
// window: reads framed JSON messages from the page as they arrive (without
// blocking the window), assigns their properties, answers failed
// assignments, and sends OnClosePage and the form events the page listens to.
// When the browser closes the channel the window closes, which destroys the
// control. Messages to the page are queued and written as the page reads
// them, so a page that does not read never blocks the window; the queue is
// bounded (kMaxQueuedOutput) and a message that does not fit is dropped with
// a note on standard error.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <set>
#include <string>

#include "host/native_messaging.h"

namespace qs::ui {
class ControlWindow;
}

namespace qs::host {

class NativeChannel : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t kMaxQueuedOutput = std::size_t{8} << 20;

    // `inFd` carries the browser's messages; `outFd` takes the host's.
    NativeChannel(ui::ControlWindow& window, int inFd, int outFd, QObject* parent = nullptr);
    // Gives the queued messages a moment to go out.
    ~NativeChannel() override;

    // Queues one message and writes what the page takes; false (after a note
    // on standard error) when it cannot be framed, the queue is full or the
    // channel is broken.
    bool send(const std::string& json);
    std::size_t queued() const { return queue_.size(); }
    // Applies one message from the page (also used by tests).
    void handleMessage(const std::string& json);

  signals:
    void disconnected();
    // A "set" message from the page has been applied.
    void propertiesAssigned();

  private:
    void readable();
    // Writes queued bytes until the pipe is full; false when it is broken.
    bool flush();

    ui::ControlWindow& window_;
    int inFd_;
    int outFd_;
    QSocketNotifier notifier_;
    QSocketNotifier writable_;
    std::string queue_;
    bool broken_ = false;
    NativeMessageDecoder decoder_;
    std::set<std::string> events_;
};

}  // namespace qs::host
