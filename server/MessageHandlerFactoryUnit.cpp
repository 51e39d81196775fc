#include "server/MessageHandlerFactoryUnit.h"

#include "settings/InterfaceModeUnit.h"

std::unique_ptr<TMessageHandler> CreateMessageHandler(int mode, QPlainTextEdit* infoMemo)
{
    (void)infoMemo;
    switch (mode) {
    default: return nullptr;
    }
}
