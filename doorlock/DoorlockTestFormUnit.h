#pragma once
// The door-lock test window: the operator opens and closes the encoder,
// sounds its buzzer, writes a guest card from typed room data and times
// (with the same record keeping as a card the PMS asks for), reads the
// number of the card on the encoder and cancels that card.

#include "doorlock/DoorlockContextUnit.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TDoorlockTestForm;
}

class TDoorlockTestForm : public QDialog {
    Q_OBJECT

public:
    // Works the driver, settings, log and store of the context, as a PMS
    // request does.
    explicit TDoorlockTestForm(const TDoorlockContext& context, QWidget* parent = nullptr);
    ~TDoorlockTestForm() override;

private slots:
    void OpenPortBtnClick();
    void ClosePortBtnClick();
    void beepBtnClick();
    void WriteCardBtnClick();
    void ReadCardBtnClick();
    void EraseCardBtnClick();

private:
    void FormCreate();

    std::unique_ptr<Ui::TDoorlockTestForm> m_ui;
    const TDoorlockContext m_context;
};

// Shows the test window modally, without an owner, and frees it when closed.
void ShowDoorlockTestWindow(const TDoorlockContext& context);
