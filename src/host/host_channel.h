// The native-messaging channel between the browser extension and the
// window: reads framed JSON messages from the page as they arrive (without
// blocking the window), assigns their properties, answers failed
// assignments, and sends OnClosePage and the form events the page listens to.
// When the browser closes the channel the window closes, which destroys the
// control.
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
    // `inFd` carries the browser's messages; `outFd` takes the host's.
    NativeChannel(ui::ControlWindow& window, int inFd, int outFd, QObject* parent = nullptr);

    // Sends one message; false (after a note on standard error) when it
    // cannot be written.
    bool send(const std::string& json);
    // Applies one message from the page (also used by tests).
    void handleMessage(const std::string& json);

  signals:
    void disconnected();
    // A "set" message from the page has been applied.
    void propertiesAssigned();

  private:
    void readable();

    ui::ControlWindow& window_;
    int inFd_;
    int outFd_;
    QSocketNotifier notifier_;
    NativeMessageDecoder decoder_;
    std::set<std::string> events_;
};

}  // namespace qs::host
