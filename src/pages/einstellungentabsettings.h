#pragma once

#include <QWidget>

class AppContext;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class RiIconEdit;

// The general settings: the language flag, the server time-out, the NTP host and a new
// device identity. Each control changes the application settings record at once.
class EinstellungenTabSettings : public QWidget
{
    Q_OBJECT

public:
    EinstellungenTabSettings(AppContext& context, QWidget* parent);
    ~EinstellungenTabSettings() override;

    QCheckBox* languageBox() const { return m_languageBox; }
    QSpinBox* timeoutBox() const { return m_timeoutBox; }
    RiIconEdit* ntpField() const { return m_ntpField; }
    // Says why the NTP field's text was not taken; hidden otherwise.
    QLabel* ntpMessage() const { return m_ntpMessage; }
    QPushButton* deviceIdButton() const { return m_deviceIdButton; }

    // A host name (or internationalised domain name) or an IP address, as the time check
    // can look it up.
    static bool isValidHostName(const QString& host);

public slots:
    void onLanguageStateChanged(int state);
    void onTimeoutValueChanged(int value);
    void onNtpEditingFinished();
    void onNewDeviceIdButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStoredNtpServer();
    void hideNtpMessage();

    AppContext& m_context;
    QCheckBox* m_languageBox = nullptr;
    QSpinBox* m_timeoutBox = nullptr;
    RiIconEdit* m_ntpField = nullptr;
    QLabel* m_ntpMessage = nullptr;
    QPushButton* m_deviceIdButton = nullptr;
    bool m_identityDialogOpen = false;
};
