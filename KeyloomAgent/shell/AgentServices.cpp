/*
 * Builds the agent's services in one constructor and hands the view model references to them along
 * with two coroutines. Members are initialised in header order, so the workspace, pairing service
 * and icon providers exist before the router that takes them, and the router before the listener.
 * The view model holds references and a captured this, so this object has to outlive it.
 */
#include "KeyloomAgent/shell/AgentServices.h"

#include "KeyloomAgent/decks/DeckStore.h"
#include "KeyloomAgent/discovery/ComputerName.h"
#include "KeyloomAgent/pairing/store/LivePairedDeviceStore.h"

#include "KeyloomAgentCore/AppLauncher.h"
#include "KeyloomAgentCore/ShortcutsRunner.h"
#include "KeyloomAgentCore/SystemActionRunner.h"

namespace keyloom {

AgentServices::AgentServices(DeckStore &store)
    : workspace(WorkspaceClient::live())
    , pairedDeviceStore(std::make_shared<LivePairedDeviceStore>())
    , pairing(pairedDeviceStore)
    , deckStore(store)
    , router(pairing, AppMessageHandler(AppLauncher(workspace)), ActionMessageHandler(SystemActionRunner()),
             ShortcutWireHandler(ShortcutMessageHandler(ShortcutsRunner())), deckStore, workspace, appIcons,
             shortcutIcons)
    , listener(router, &publisher)
{
}

AgentViewModel::Services AgentServices::viewModelServices()
{
    return AgentViewModel::Services{
        pairing,
        listener,
        deckStore,
        []() -> QCoro::Task<QString> {
            QCoro::Task<QString> lookup = ComputerName::userVisibleName();
            co_return co_await lookup;
        },
        [this]() -> QCoro::Task<void> {
            // The steps run strictly in turn: if preparing the deck storage throws, the paired
            // devices are not read and the exception goes to the caller.
            QCoro::Task<void> preparing = deckStore.prepareStorage(workspace);
            co_await preparing;
            QCoro::Task<void> loading = pairing.loadPairedDevices();
            co_await loading;
        },
        {},
    };
}

} // namespace keyloom
