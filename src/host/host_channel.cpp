/*
 * Couples a pair of file descriptors to the window through Qt's event loop. Input passes from
 * readable through the decoder to handleMessage, which applies each parsed message to the window;
 * output passes from send into queue_, which flush drains as far as the descriptor accepts. The
 * flush leaves writable_ enabled only while bytes remain queued. Once broken_ is set it stays set,
 * and send refuses further messages.
 */
#include "host/host_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "host/host_messages.h"
#include "support/error.h"
#include "ui/control_window.h"

namespace qs::host {

NativeChannel::NativeChannel(ui::ControlWindow& window, int inFd, int outFd, QObject* parent)
    : QObject(parent),
      window_(window),
      inFd_(inFd),
      outFd_(outFd),
      notifier_(inFd, QSocketNotifier::Read),
      writable_(outFd, QSocketNotifier::Write) {
    const int flags = ::fcntl(outFd_, F_GETFL);
    if (flags >= 0) ::fcntl(outFd_, F_SETFL, flags | O_NONBLOCK);
    // A descriptor with free room reports writable continuously, so the notifier stays off until
    // flush leaves bytes behind.
    writable_.setEnabled(false);
    connect(&writable_, &QSocketNotifier::activated, this, [this] { flush(); });
    connect(&notifier_, &QSocketNotifier::activated, this, &NativeChannel::readable);
    connect(&window_, &ui::ControlWindow::closePageRequested, this,
            [this] { send(EventMessage("OnClosePage")); });
    // Form events pass only when the page's latest list names them; events_ starts empty, so none
    // go out before a list arrives. OnClosePage above has no such filter.
    connect(&window_, &ui::ControlWindow::formEvent, this, [this](const QString& name, const QString& key) {
        if (events_.count(name.toStdString())) send(EventMessage(name.toStdString(), key.toStdString()));
    });
}

bool NativeChannel::send(const std::string& json) {
    std::string bytes;
    try {
        bytes = FrameNativeMessage(json);
    } catch (const std::exception& e) {
        std::cerr << "qorvascan: " << e.what() << "\n";
        return false;
    }
    if (broken_) return false;
    // A message is queued whole or not at all, because a partly queued frame would misalign those
    // after it. Bytes still waiting count: with 8,000,000 queued, a frame of 400,000 bytes exceeds
    // 8,388,608 and is dropped.
    if (queue_.size() + bytes.size() > kMaxQueuedOutput) {
        std::cerr << "qorvascan: the page does not read its messages; one of " << bytes.size()
                  << " bytes is dropped\n";
        return false;
    }
    queue_ += bytes;
    return flush();
}

bool NativeChannel::flush() {
    std::size_t done = 0;
    while (done < queue_.size()) {
        const ssize_t n = ::write(outFd_, queue_.data() + done, queue_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // The pipe is full: the unwritten rest stays queued, and writable_ calls flush again when
        // there is room.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            std::cerr << "qorvascan: cannot write to the browser: " << std::strerror(errno) << "\n";
            broken_ = true;
            queue_.clear();
            writable_.setEnabled(false);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    queue_.erase(0, done);
    writable_.setEnabled(!queue_.empty());
    return true;
}

NativeChannel::~NativeChannel() {
    // The last messages (OnClosePage) still go out to a page that reads,
    // within a second; a page that does not read does not hold the host.
    for (int i = 0; i < 20 && !queue_.empty() && !broken_; ++i) {
        pollfd p{outFd_, POLLOUT, 0};
        if (::poll(&p, 1, 50) > 0) flush();
    }
}

void NativeChannel::handleMessage(const std::string& json) {
    PageMessage message;
    try {
        message = ParsePageMessage(json);
    } catch (const Error& e) {
        send(MessageErrorMessage(e.what()));
        return;
    }
    for (const PropertyPut& put : message.properties) {
        const PropertyResult r = window_.assignProperty(put.name, put.value);
        if (!r) send(PropertyErrorMessage(put.name, r.error));
    }
    // Emitted even when some assignments failed or the set was empty, and before the event list
    // and "close" of the same message are applied.
    if (message.hasSet) emit propertiesAssigned();
    if (message.hasEvents) events_ = std::set<std::string>(message.events.begin(), message.events.end());
    if (message.close) window_.close();
}

void NativeChannel::readable() {
    char buffer[65536];
    const ssize_t n = ::read(inFd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The browser closed the channel: the page is gone.
        notifier_.setEnabled(false);
        emit disconnected();
        return;
    }
    std::vector<std::string> messages;
    std::string error;
    const bool ok = decoder_.feed(buffer, static_cast<std::size_t>(n), messages, error);
    for (const std::string& m : messages) handleMessage(m);
    // Messages decoded ahead of the framing error were handled above; past it the start of the
    // next frame is unknown, so reading stops.
    if (!ok) {
        send(MessageErrorMessage(error));
        notifier_.setEnabled(false);
        emit disconnected();
    }
}

}  // namespace qs::host
