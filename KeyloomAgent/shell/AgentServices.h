#pragma once

#include "KeyloomAgent/connection/ListenerService.h"
#include "KeyloomAgent/connection/MessageRouter.h"
#include "KeyloomAgent/discovery/AvahiServicePublisher.h"
#include "KeyloomAgent/pairing/PairingService.h"
#include "KeyloomAgent/shell/AgentViewModel.h"

#include "KeyloomAgentCore/AppIconProvider.h"
#include "KeyloomAgentCore/ShortcutIconProvider.h"
#include "KeyloomAgentCore/WorkspaceClient.h"

#include <memory>

namespace keyloom {

class DeckStore;

// The agent's services as the running agent composes them: pairing over the live paired-device store,
// the message router with the live executors and icon providers, mDNS, and the listener on 9847.
// Main thread; built once, after the single-instance guard, and kept for the process's life.
class AgentServices {
public:
    explicit AgentServices(DeckStore &deckStore);

    // What the view model runs on: these services, the computer's name, and the start-up reads (deck
    // storage and the paired devices) that must come before the listener.
    AgentViewModel::Services viewModelServices();

    WorkspaceClient workspace;
    std::shared_ptr<PairedDeviceStoring> pairedDeviceStore;
    PairingService pairing;
    DeckStore &deckStore;
    AppIconProvider appIcons;
    ShortcutIconProvider shortcutIcons;
    MessageRouter router;
    AvahiServicePublisher publisher;
    ListenerService listener;
};

} // namespace keyloom
