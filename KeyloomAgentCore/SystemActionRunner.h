#pragma once

#include "KeyloomAgentCore/SystemActionResult.h"
#include "KeyloomAgentCore/VolumeControlling.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace keyloom {

// Maps the identifiers of the built-in actions to the volume controller's operations.
// Copies share the controller.
class SystemActionRunner {
public:
    static constexpr float defaultStep = 0.0625f;

    // The live controller on the default output, stepping by 1/16.
    SystemActionRunner();
    explicit SystemActionRunner(std::shared_ptr<VolumeControlling> volume);

    const std::shared_ptr<VolumeControlling> &volume() const { return m_volume; }

    // Runs the action on a worker thread shared by every runner, so volume actions run one at a
    // time and in the order asked, and the awaiting thread never waits on the audio server.
    // Never throws: every identifier, known or not, gives a result.
    QCoro::Task<SystemActionResult> run(QString actionId) const;

    // The same on the calling thread, which it blocks for the controller call.
    SystemActionResult runNow(const QString &actionId) const;

private:
    std::shared_ptr<VolumeControlling> m_volume;
};

} // namespace keyloom
