#include "app/gui/EventWaitHook.h"

#include <QEventLoop>
#include <QTimer>

#include "serial/Timing.h"

void InstallQtEventWaitHook() {
  SetEventWaitHook([](uint32_t ms) {
    // The loop ends when the time is up; events (paint, clicks, a close request) are dispatched
    // meanwhile. A modal box opened by such an event holds the wait until it is answered.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(ms));
    loop.exec();
  });
}

void RemoveQtEventWaitHook() { SetEventWaitHook({}); }
