#pragma once
// The member-card test window: drives the member-card device by hand (port, buzzer,
// read, write). It shows no message of its own.

#include <QDialog>
#include <memory>

class TBaseMember;

namespace Ui {
class TMemberTestForm;
}

class TMemberTestForm : public QDialog {
    Q_OBJECT
public:
    // The device must outlive the window; none makes every button harmless.
    explicit TMemberTestForm(TBaseMember* device, QWidget* parent = nullptr);
    ~TMemberTestForm() override;

private slots:
    void OpenPortBtnClick();
    void ClosePortBtnClick();
    void beepBtnClick();
    void ReadCardBtnClick();
    void WriteCardBtnClick();

private:
    // -1 for exactly the hotel card's text, 11 for anything else.
    int ChannelNumber() const;

    std::unique_ptr<Ui::TMemberTestForm> m_ui;
    TBaseMember* const m_device;
};

// Shows the window modally, without an owner, and frees it when it closes.
void ShowMemberTestWindow(TBaseMember* device);
