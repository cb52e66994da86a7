#include "host/host_channel.h"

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
    : QObject(parent), window_(window), inFd_(inFd), outFd_(outFd), notifier_(inFd, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, &NativeChannel::readable);
    connect(&window_, &ui::ControlWindow::closePageRequested, this,
            [this] { send(EventMessage("OnClosePage")); });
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
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(outFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::cerr << "qorvascan: cannot write to the browser: " << std::strerror(errno) << "\n";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    if (!ok) {
        send(MessageErrorMessage(error));
        notifier_.setEnabled(false);
        emit disconnected();
    }
}

}  // namespace qs::host
