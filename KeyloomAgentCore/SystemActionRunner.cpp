#include "KeyloomAgentCore/SystemActionRunner.h"

#include "KeyloomAgentCore/RunOnPool.h"
#include "KeyloomAgentCore/linux/PulseAudioVolumeController.h"

#include <QThreadPool>

#include <exception>

namespace keyloom {

namespace {

// One thread for every volume action of the process. Never destroyed, so the exit does not wait
// on it; each audio call ends at its own deadline anyway.
QThreadPool *volumePool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return pool;
}

using Operation = void (VolumeControlling::*)();

Operation operationFor(const QString &actionId)
{
    if (actionId == QLatin1StringView("system.volume.down"))
        return &VolumeControlling::volumeDown;
    if (actionId == QLatin1StringView("system.volume.up"))
        return &VolumeControlling::volumeUp;
    if (actionId == QLatin1StringView("system.volume.mute"))
        return &VolumeControlling::toggleMute;
    return nullptr;
}

SystemActionResult runOn(VolumeControlling &volume, const QString &actionId)
{
    const Operation operation = operationFor(actionId);
    if (!operation)
        return SystemActionResult::error(actionId, ActionErrorCode::unknown, QStringLiteral("Unknown action"));
    try {
        (volume.*operation)();
    } catch (const std::exception &error) {
        return SystemActionResult::error(actionId, ActionErrorCode::failed, QString::fromUtf8(error.what()));
    } catch (...) {
        return SystemActionResult::error(actionId, ActionErrorCode::failed,
                                         QStringLiteral("The operation couldn\u2019t be completed."));
    }
    return SystemActionResult::ok(actionId);
}

} // namespace

SystemActionRunner::SystemActionRunner()
    : m_volume(std::make_shared<PulseAudioVolumeController>(defaultStep))
{
}

SystemActionRunner::SystemActionRunner(std::shared_ptr<VolumeControlling> volume)
    : m_volume(std::move(volume))
{
}

QCoro::Task<SystemActionResult> SystemActionRunner::run(QString actionId) const
{
    // The job holds its own reference to the controller: the runner may be gone before it ends.
    return runOnPool(volumePool(), [volume = m_volume, actionId = std::move(actionId)] { return runOn(*volume, actionId); });
}

SystemActionResult SystemActionRunner::runNow(const QString &actionId) const
{
    return runOn(*m_volume, actionId);
}

} // namespace keyloom
