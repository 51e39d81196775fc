#pragma once
// The one way the programs show a message box. Tests can answer the next
// boxes without showing them and read what would have been shown.

#include <QMessageBox>
#include <QString>
#include <vector>

class MessageBox {
public:
    struct Shown {
        QMessageBox::Icon Icon;
        QString Title;
        QString Text;
    };

    static QMessageBox::StandardButton Information(QWidget* parent, const QString& title, const QString& text);
    static QMessageBox::StandardButton Critical(QWidget* parent, const QString& title, const QString& text);
    static QMessageBox::StandardButton Plain(QWidget* parent, const QString& title, const QString& text);

    // Tests only: while set, boxes are answered at once with this button and
    // not shown. QMessageBox::NoButton shows them again.
    static void SetAutoAnswer(QMessageBox::StandardButton answer);
    // Tests only: while on, every box asked for (shown or answered) is kept,
    // in order, for History. The programs keep none.
    static void RecordHistory(bool record);
    static const std::vector<Shown>& History();
    static void ClearHistory();

private:
    static QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text);
};
