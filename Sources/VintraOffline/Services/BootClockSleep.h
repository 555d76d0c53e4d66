#pragma once
// A pause measured on CLOCK_BOOTTIME (it keeps counting while the machine sleeps, and a change of the wall
// clock neither lengthens nor shortens it): a close-on-exec timerfd watched by the calling thread's event
// loop. It holds no thread while it waits, and a cancellation ends it at once (OperationCancelled).
#include <QCoro/QCoroTask>

#include <chrono>

#include "Services/ServiceCancellation.h"

QCoro::Task<> sleepOnBootClock(std::chrono::milliseconds duration, Cancel cancel);
