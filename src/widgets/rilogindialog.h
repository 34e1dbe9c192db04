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
// "passwordLabel", "passwordEdit", "buttonBox", "okButton".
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

signals:
    void loginAccepted(const QString& username, const QString& password);

public slots:
    // Emits loginAccepted with both fields, then closes the dialog as accepted.
    void acceptLogin();

private:
    QLabel* m_messageLabel;
    QLabel* m_userLabel;
    QLineEdit* m_userNameEdit;
    QLabel* m_passwordLabel;
    RiIconEdit* m_passwordEdit;
    QDialogButtonBox* m_buttonBox;
    QPushButton* m_okButton;
};
