#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RiIconEdit;

// Asks for a user name and a password and hands both over in loginAccepted.
// Children carry object names: "messageLabel", "userLabel", "userNameEdit",
// "passwordLabel", "passwordEdit", "hintLabel", "buttonBox", "okButton". OK is enabled
// only while both fields hold more than blanks; the hint names what is still missing.
class RiLoginDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RiLoginDialog(QWidget* parent = nullptr);
    ~RiLoginDialog() override;

    void setMessage(const QString& text);
    void setUserLabel(const QString& text);
    void setPasswordLabel(const QString& text);

    QString userName() const;
    QString password() const;

    QLabel* messageLabel() const { return m_messageLabel; }
    QLineEdit* userNameEdit() const { return m_userNameEdit; }
    RiIconEdit* passwordEdit() const { return m_passwordEdit; }
    QPushButton* okButton() const { return m_okButton; }
    QLabel* hintLabel() const { return m_hintLabel; }

signals:
    void loginAccepted(const QString& username, const QString& password);

public slots:
    // Emits loginAccepted with both fields as entered, then closes the dialog as
    // accepted; does nothing while a field is empty or blank.
    void acceptLogin();

private:
    void updateAcceptable();

    QLabel* m_messageLabel;
    QLabel* m_userLabel;
    QLineEdit* m_userNameEdit;
    QLabel* m_passwordLabel;
    RiIconEdit* m_passwordEdit;
    QLabel* m_hintLabel;
    QDialogButtonBox* m_buttonBox;
    QPushButton* m_okButton;
};
