#pragma once

#include "Model/ModelNeighbours.h"

// The service model's part that the engine connection needs, until the account service arrives: the
// machine's installed memory and its hardware text. It has no account, prepares no models and records
// no diagnostics.
class InstalledMachineCommerce final : public CommercePort {
    Q_OBJECT
  public:
    InstalledMachineCommerce();
    quint64 physicalMemory() const override { return memory_; }
    void setOnModelsReady(std::function<void(RuntimeModels)>) override {}
    void refreshErrorCatalogue() override {}
    void restoreSession(bool) override {}
    QCoro::Task<> shutdown() override;
    QString hardwareRequirementsMessage() const override;
    void recordEvent(const QString&) override {}
    bool downloading() const override { return false; }
    std::optional<AccountIdentity> account() const override { return std::nullopt; }
    void clearVerification() override {}

  private:
    quint64 memory_ = 0;
};
