#include "pages/einstellungentabsettings.h"

#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/settingspersistence.h"
#include "platform/riplatform.h"
#include "server/sercom.h"
#include "ui/appcontext.h"
#include "widgets/riiconedit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

namespace {

constexpr int kMaxHostNameLength = 253;
constexpr int kMaxLabelLength = 63;

bool isValidLabel(const QString& label)
{
    if (label.isEmpty() || label.size() > kMaxLabelLength)
        return false;
    if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : label) {
        const ushort u = c.unicode();
        const bool letterOrDigit = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!letterOrDigit && u != '-')
            return false;
    }
    return true;
}

} // namespace

EinstellungenTabSettings::EinstellungenTabSettings(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("systemSettingsTab"));
    const SettingsRecord& record = settingsRecord();

    m_languageBox = new QCheckBox(ptxFirst(kPtxLanguageServerTimeout), this);
    m_languageBox->setObjectName(QStringLiteral("systemLanguageBox"));
    m_languageBox->setCheckState(record.languageActive == Qt::Checked ? Qt::Checked : Qt::Unchecked);

    auto* timeoutCaption = new QLabel(ptxSecond(kPtxLanguageServerTimeout, true), this);
    m_timeoutBox = new QSpinBox(this);
    m_timeoutBox->setObjectName(QStringLiteral("systemTimeoutBox"));
    m_timeoutBox->setRange(1, 99);
    m_timeoutBox->setValue(record.serverTimeout);
    timeoutCaption->setBuddy(m_timeoutBox);

    auto* ntpCaption = new QLabel(ptxFirst(kPtxNtpServer), this);
    m_ntpField = new RiIconEdit(this);
    m_ntpField->setObjectName(QStringLiteral("systemNtpField"));
    m_ntpField->setText(record.ntpServer);
    ntpCaption->setBuddy(m_ntpField);

    m_ntpMessage = new QLabel(this);
    m_ntpMessage->setObjectName(QStringLiteral("systemNtpMessage"));
    m_ntpMessage->setWordWrap(true);
    m_ntpMessage->setTextFormat(Qt::PlainText);
    m_ntpMessage->hide();

    m_deviceIdButton = new QPushButton(ptxFirst(kPtxNewDeviceId), this);
    m_deviceIdButton->setObjectName(QStringLiteral("systemDeviceIdButton"));

    auto* grid = new QGridLayout;
    // In line with the other tabs, which sit straight in the page's margins.
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_languageBox, 0, 0, 1, 2);
    grid->addWidget(timeoutCaption, 0, 2);
    grid->addWidget(m_timeoutBox, 0, 3);
    grid->addWidget(ntpCaption, 1, 0);
    grid->addWidget(m_ntpField, 1, 1, 1, 3);
    // Right under the field it speaks of; the row takes no room while hidden.
    grid->addWidget(m_ntpMessage, 2, 1, 1, 3);
    grid->addWidget(m_deviceIdButton, 3, 0, 1, 4);
    setLayout(grid);

    setTabOrder(m_languageBox, m_timeoutBox);
    setTabOrder(m_timeoutBox, m_ntpField);
    setTabOrder(m_ntpField, m_deviceIdButton);

    connect(m_languageBox, &QCheckBox::stateChanged, this, &EinstellungenTabSettings::onLanguageStateChanged);
    connect(m_timeoutBox,
            QOverload<int>::of(&QSpinBox::valueChanged),
            this,
            &EinstellungenTabSettings::onTimeoutValueChanged);
    connect(m_ntpField, &QLineEdit::editingFinished, this, &EinstellungenTabSettings::onNtpEditingFinished);
    connect(m_deviceIdButton, &QPushButton::clicked, this, &EinstellungenTabSettings::onNewDeviceIdButtonClicked);
}

EinstellungenTabSettings::~EinstellungenTabSettings()
{
    // The field loses its focus while the children are destroyed; that is no edit to check.
    disconnect(m_ntpField, nullptr, this, nullptr);
}

bool EinstellungenTabSettings::isValidHostName(const QString& host)
{
    if (host.isEmpty() || host.size() > kMaxHostNameLength + 1)
        return false;
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    // An internationalised name is checked in the form the name lookup sends.
    QString ace = QString::fromLatin1(QUrl::toAce(host));
    if (ace.endsWith(QLatin1Char('.')))
        ace.chop(1);
    if (ace.isEmpty() || ace.size() > kMaxHostNameLength)
        return false;
    const QStringList labels = ace.split(QLatin1Char('.'));
    for (const QString& label : labels) {
        if (!isValidLabel(label))
            return false;
    }
    // A name of digits and dots only would be read as a malformed address.
    bool numeric = false;
    labels.last().toInt(&numeric);
    return !numeric;
}

void EinstellungenTabSettings::onLanguageStateChanged(int state)
{
    m_languageBox->setCheckState(Qt::CheckState(state));
    settingsRecord().languageActive = state;
}

void EinstellungenTabSettings::onTimeoutValueChanged(int value)
{
    if (value <= 0)
        return;
    m_timeoutBox->setValue(value);
    settingsRecord().serverTimeout = value;
}

void EinstellungenTabSettings::onNtpEditingFinished()
{
    const QString typed = m_ntpField->text().trimmed();
    const QString host = typed.isEmpty() ? defaultNtpServer() : typed;
    if (!isValidHostName(host)) {
        m_ntpMessage->setText(xtxFirst(kXtxInvalidHostName).arg(typed));
        m_ntpMessage->show();
        m_ntpField->setAccessibleDescription(m_ntpMessage->text());
        return;
    }
    hideNtpMessage();
    m_ntpField->setText(host);
    SettingsRecord& record = settingsRecord();
    if (record.ntpServer == host)
        return;
    record.ntpServer = host;
    // Kept at once: a host the user typed must not depend on an orderly shutdown.
    saveSettings();
    logLine(QStringLiteral("NTP-Server geändert: %1").arg(host), 'D');
}

void EinstellungenTabSettings::onNewDeviceIdButtonClicked()
{
    RiPlatform* platform = m_context.platform();
    // The dialog runs a nested event loop; a second click meanwhile must not open another.
    if (!platform || m_identityDialogOpen)
        return;
    m_identityDialogOpen = true;
    const QString before = platform->deviceId();
    platform->requestDeviceId(true);
    const QString after = platform->deviceId();
    m_identityDialogOpen = false;

    Sercom* sercom = m_context.sercom();
    if (after == before || !sercom || !sercom->isLoggedIn())
        return;
    sercom->doDisconnect();
    // The server knows this machine by the card of the login: log in again with the new one.
    m_context.loginToCurrentProfile();
}

void EinstellungenTabSettings::showEvent(QShowEvent* event)
{
    // What is in effect, not a rejected text from an earlier visit.
    showStoredNtpServer();
    QWidget::showEvent(event);
}

void EinstellungenTabSettings::hideNtpMessage()
{
    m_ntpMessage->hide();
    m_ntpField->setAccessibleDescription(QString());
}

void EinstellungenTabSettings::showStoredNtpServer()
{
    hideNtpMessage();
    m_ntpField->setText(settingsRecord().ntpServer);
}
