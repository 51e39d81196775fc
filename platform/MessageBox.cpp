/*
 * Every message box goes through Show. Show first records the request when history is on, then
 * either returns the preset answer without building a dialog, or runs a modal box with a single Ok
 * button. The answer and history live in file-level globals shared by every caller, so a test's
 * auto-answer or recording applies to every box until the test resets it.
 */
#include "platform/MessageBox.h"

namespace {
QMessageBox::StandardButton AutoAnswer = QMessageBox::NoButton;
bool RecordingHistory = false;
std::vector<MessageBox::Shown> ShownBoxes;
} // namespace

QMessageBox::StandardButton MessageBox::Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text)
{
    if (RecordingHistory) {
        ShownBoxes.push_back({icon, title, text});
    }
    // Recording happens before this check, so History holds answered boxes as well as shown ones.
    if (AutoAnswer != QMessageBox::NoButton) {
        return AutoAnswer;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton MessageBox::Information(QWidget* parent, const QString& title, const QString& text)
{
    return Show(parent, QMessageBox::Information, title, text);
}

QMessageBox::StandardButton MessageBox::Critical(QWidget* parent, const QString& title, const QString& text)
{
    return Show(parent, QMessageBox::Critical, title, text);
}

QMessageBox::StandardButton MessageBox::Plain(QWidget* parent, const QString& title, const QString& text)
{
    return Show(parent, QMessageBox::NoIcon, title, text);
}

void MessageBox::SetAutoAnswer(QMessageBox::StandardButton answer)
{
    AutoAnswer = answer;
}

void MessageBox::RecordHistory(bool record)
{
    RecordingHistory = record;
}

const std::vector<MessageBox::Shown>& MessageBox::History()
{
    return ShownBoxes;
}

void MessageBox::ClearHistory()
{
    ShownBoxes.clear();
}
