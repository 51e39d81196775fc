#include "server/MessageHandlerFactoryUnit.h"

#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "settings/InterfaceModeUnit.h"

std::unique_ptr<TMessageHandler> CreateMessageHandler(int mode, QPlainTextEdit* infoMemo)
{
    switch (mode) {
    case DoorlockMode: return std::make_unique<TDoorlockMessageHandler>(infoMemo);
    default: return nullptr;
    }
}
