#pragma once
// The request handler of each interface kind.

#include "platform/MessageHandler.h"

#include <memory>

std::unique_ptr<TMessageHandler> CreateMessageHandler(int mode, QPlainTextEdit* infoMemo);
