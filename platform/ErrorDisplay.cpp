/*
 * Errors go to stderr first, then to a critical box with the application title. A stored flag
 * turns the box off, and the title falls back to the program name.
 */
#include "platform/ErrorDisplay.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include "platform/StderrLine.h"

namespace {

bool Unattended = false;

QString& Title()
{
    static QString title;
    return title;
}

} // namespace

void SetApplicationTitle(const QString& title)
{
    Title() = title;
}

QString ApplicationTitle()
{
    return Title().isEmpty() ? QCoreApplication::applicationName() : Title();
}

void SetErrorDisplayUnattended(bool unattended)
{
    Unattended = unattended;
}

void ShowError(const QString& message)
{
    WriteStderrLine(TLinePriority::Error, message);
    // With no display, the stderr line written above is the only record.
    if (Unattended) return;
    MessageBox::Critical(QApplication::activeWindow(), ApplicationTitle(), message);
}
