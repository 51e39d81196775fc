#pragma once
// The door-lock settings dialog: port name, hotel identifier and deadbolt
// switch. OK applies and saves them; Cancel changes nothing.

#include "doorlock/OptionUnit.h"
#include "platform/FifoLock.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TOptionForm;
}

class TOptionForm : public QDialog {
    Q_OBJECT

public:
    // cardLock: the driver's card lock, held while the settings change so a
    // card being issued on another thread never sees them half applied.
    explicit TOptionForm(TOption& option, TFifoLock* cardLock = nullptr, QWidget* parent = nullptr);
    ~TOptionForm() override;

private slots:
    void OKBtnClick();
    void CancelBtnClick();

private:
    void FormCreate();

    std::unique_ptr<Ui::TOptionForm> m_ui;
    TOption& m_option;
    TFifoLock* m_cardLock;
};

// Shows the dialog modally for the driver's settings (the driver's options
// dialog: see TKeystel::SetOptionsDialog).
void ShowOptionForm(TOption& option, TFifoLock& cardLock);
