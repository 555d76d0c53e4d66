#include "Services/ConsoleLine.h"

#include <cstdio>
#include <mutex>

void writeConsoleLine(const QString& line) {
    static std::mutex lock;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard<std::mutex> hold(lock);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
