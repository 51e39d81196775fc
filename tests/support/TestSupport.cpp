/*
 * Gives each test a temporary folder, pointing ENCODER_SIM_STATE at the folder's own state file
 * for as long as the object lives. It answers modal dialogs by polling from zero-delay timers and
 * locates files built under KEYSTEL_BIN_DIR.
 */
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <cstdlib>

TestFolder::TestFolder()
{
    ::setenv("ENCODER_SIM_STATE", EncoderState().toLocal8Bit().constData(), 1);
}

TestFolder::~TestFolder()
{
    ::unsetenv("ENCODER_SIM_STATE");
}

void AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // The poll function keeps itself alive through the shared_ptr it captures. Clearing it after
    // the answer or after the timeout lets it be freed.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer = std::move(answer), clock, poll, timeoutMs]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            *poll = nullptr; // break the self-reference
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            *poll = nullptr;
            return;
        }
        // Rescheduling instead of looping lets the event loop run between checks, including the
        // loop of a dialog's exec that is about to become modal.
        QTimer::singleShot(0, [poll] {
            if (*poll) (*poll)();
        });
    };
    QTimer::singleShot(0, [poll] {
        if (*poll) (*poll)();
    });
}

void TriggerWithPassword(QWidget* window, const char* action, const QString& password)
{
    // The answer must be queued before the trigger, because the trigger blocks inside the prompt's
    // event loop, where only timers can reach the prompt.
    AnswerNextModal([password](QWidget* prompt) {
        Child<QLineEdit>(prompt, "edtPswd")->setText(password);
        Child<QPushButton>(prompt, "btnOK")->click();
        // A refused password leaves the prompt open: cancel it.
        if (prompt->isVisible()) Child<QPushButton>(prompt, "btnCancel")->click();
    });
    Child<QAction>(window, action)->trigger();
}

QString BuiltFile(const QString& name)
{
    return QDir(QStringLiteral(KEYSTEL_BIN_DIR)).filePath(name);
}
