#pragma once

#include <QFrame>

class QLabel;
class RiColoredButton;
class RiIconEdit;

// The panel for moving to a new machine: old card and ID number fields and a
// re-registration button. Re-registering is not offered by the server yet, so the
// button does nothing and the fields are not read.
class EinstellungenTabUmzug : public QFrame
{
    Q_OBJECT

public:
    explicit EinstellungenTabUmzug(QWidget* parent = nullptr);
    ~EinstellungenTabUmzug() override;

    RiIconEdit* oldCardField() const { return m_oldCardField; }
    RiIconEdit* idNumberField() const { return m_idNumberField; }
    RiColoredButton* reRegisterButton() const { return m_reRegisterButton; }

public slots:
    void ummeldeButtonClicked();

private:
    QLabel* m_heading = nullptr;
    RiIconEdit* m_oldCardField = nullptr;
    RiIconEdit* m_idNumberField = nullptr;
    RiColoredButton* m_reRegisterButton = nullptr;
};
