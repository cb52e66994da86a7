// Message boxes of a window test answered with OK and their texts recorded,
// so that nothing waits for a person.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace qs::testing {

// Every 50 ms while `timer` runs: the active message box, if any, is closed
// with OK after its text is appended to `messages`.
inline void AnswerMessageBoxes(QTimer& timer, QObject* context, QStringList& messages) {
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, context, [&messages] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    timer.start();
}

}  // namespace qs::testing
