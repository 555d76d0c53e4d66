#pragma once
// Where service requests and application events are recorded for the diagnostics upload. The encrypted
// log implements it; without a log nothing records. Callable from any thread; never fails towards the
// caller.
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class DiagnosticRecorder {
  public:
    virtual ~DiagnosticRecorder() = default;
    virtual QCoro::Task<> record(QString event, QString operation, QString requestID, std::optional<int> status,
                                 std::optional<double> elapsedSeconds) = 0;
};
