/*
 * Maps an interface mode to a newly made request handler of that kind, and gives each handler the
 * info memo.
 */
#include "server/MessageHandlerFactoryUnit.h"

#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "settings/InterfaceModeUnit.h"

std::unique_ptr<TMessageHandler> CreateMessageHandler(int mode, QPlainTextEdit* infoMemo)
{
    switch (mode) {
    case DoorlockMode: return std::make_unique<TDoorlockMessageHandler>(infoMemo);
    case PoliceMode: return std::make_unique<TPoliceMessageHandler>(infoMemo);
    case MemberMode: return std::make_unique<TMemberMessageHandler>(infoMemo);
    // Any other value, zero included, returns null.
    default: return nullptr;
    }
}
