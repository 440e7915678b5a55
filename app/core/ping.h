#pragma once
// Latency measured as TCP connection set-up time, not ICMP.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace velmor {

// Connects `tries` times in a row (no pause, no data sent) and completes with the median connect
// time in whole milliseconds, or none when no try got through. Name resolution counts as part of the
// connect, and `timeout` bounds each try including it.
QCoro::Task<std::optional<int>> tcpPing(QString host, int port, int tries = 3,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(3));

// The element at index count / 2 of the sorted samples (the upper middle for an even count);
// none for no samples.
std::optional<int> median(QList<int> samples);

}  // namespace velmor
