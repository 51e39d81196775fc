#include "platform/ErrorDisplay.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <cstdio>

void ShowError(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    MessageBox::Critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), message);
}
