#include "pages/einstellungenenterprisepage.h"

#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/profiledata.h"
#include "pages/einstellungentabumzug.h"
#include "pages/profilepage.h"
#include "platform/appearance.h"
#include "platform/riplatform.h"
#include "server/sercom.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>

namespace {

// Both limits are included: 1000 and 65535 are accepted on saving, 999 is not. 65535 is the
// highest port number there is.
constexpr int kLowestPort = 1000;
constexpr int kHighestPort = 65535;

// Readable on the light and on the dark window colour alike.
QString warningColour()
{
    return darkTheme() ? QStringLiteral("#ff8a80") : QStringLiteral("#b71c1c");
}

// The hint starts hidden and takes no room in the grid until markField shows it.
QLabel* makeHint(const QString& text, QWidget* parent)
{
    auto* hint = new QLabel(text, parent);
    hint->setWordWrap(true);
    hint->hide();
    return hint;
}

} // namespace

EinstellungenEnterprisePage::EinstellungenEnterprisePage(AppContext& context, ProfilePage* profilePage)
    : ProfileSettingsPage(context, profilePage)
{
    setObjectName(QStringLiteral("enterprisePage"));
    auto* grid = new QGridLayout;

    auto* hostLabel = new QLabel(ptxFirst(kPtxServerPort), this);
    grid->addWidget(hostLabel, 0, 0, 1, 2);
    m_hostField = new RiIconEdit(this);
    m_hostField->setObjectName(QStringLiteral("enterpriseHost"));
    m_hostField->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhUrlCharactersOnly);
    hostLabel->setBuddy(m_hostField);
    m_hostField->setAccessibleName(hostLabel->text());
    grid->addWidget(m_hostField, 1, 0, 1, 2);
    m_hostHint = makeHint(xtxFirst(kXtxServerNamePortMissing), this);
    m_hostHint->setObjectName(QStringLiteral("enterpriseHostHint"));
    grid->addWidget(m_hostHint, 2, 0, 1, 2);

    auto* portLabel = new QLabel(ptxSecond(kPtxServerPort, true), this);
    grid->addWidget(portLabel, 3, 0, 1, 2);
    m_portField = new RiIconEdit(this);
    m_portField->setObjectName(QStringLiteral("enterprisePort"));
    m_portField->setValidator(new QIntValidator(kLowestPort, kHighestPort, m_portField));
    m_portField->setInputMethodHints(Qt::ImhDigitsOnly);
    portLabel->setBuddy(m_portField);
    m_portField->setAccessibleName(portLabel->text());
    grid->addWidget(m_portField, 4, 0, 1, 2);
    m_portHint = makeHint(xtxSecond(kXtxServerNamePortMissing), this);
    m_portHint->setObjectName(QStringLiteral("enterprisePortHint"));
    grid->addWidget(m_portHint, 5, 0, 1, 2);

    m_moveTab = new EinstellungenTabUmzug(this);
    grid->addWidget(m_moveTab, 6, 0, 1, 2);
    auto* space = new QFrame(this);
    space->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addWidget(space, 7, 0, 1, 2);

    addCancelSave(grid, 8, QStringLiteral("enterprise"));
    setLayout(grid);

    connect(m_hostField, &QLineEdit::textEdited, this, &EinstellungenEnterprisePage::onFieldEdited);
    connect(m_portField, &QLineEdit::textEdited, this, &EinstellungenEnterprisePage::onFieldEdited);

    setTabOrder(m_hostField, m_portField);
    setTabOrder(m_portField, m_moveTab->oldCardField());
    setTabOrder(m_moveTab->oldCardField(), m_moveTab->idNumberField());
    setTabOrder(m_moveTab->idNumberField(), m_moveTab->reRegisterButton());
    setTabOrder(m_moveTab->reRegisterButton(), cancelButton());
    setTabOrder(cancelButton(), saveButton());
}

EinstellungenEnterprisePage::~EinstellungenEnterprisePage() = default;

bool EinstellungenEnterprisePage::fillsOn(QEvent* event) const
{
    const QEvent::Type type = event->type();
    return type == QEvent::Show || (type == QEvent::WindowActivate && isVisible() && !isEdited());
}

void EinstellungenEnterprisePage::fill()
{
    if (m_asking)
        return;
    markField(m_hostField, m_hostHint, false);
    markField(m_portField, m_portHint, false);
    setEdited(false);
    if (const Profile* current = currentProfile()) {
        m_hostField->setText(current->host);
        // A profile that was never set up has port 0: no number the field would take.
        m_portField->setText(current->port > 0 ? QString::number(current->port) : QString());
        return;
    }
    m_asking = true;
    if (context().platform())
        context().platform()->showMessage(ptxSecond(kPtxNoProfileYet, true), 1);
    m_asking = false;
    context().navigate(ACTION_PROFILES);
}

// Sets or clears everything that shows a field as wrong: the hint, the accessible description and
// the underline. The colour is chosen at the time of marking, so it suits the theme in use then.
void EinstellungenEnterprisePage::markField(RiIconEdit* field, QLabel* hint, bool wrong)
{
    hint->setVisible(wrong);
    // A screen reader tells why along with the field.
    field->setAccessibleDescription(wrong ? hint->text() : QString());
    if (wrong)
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(warningColour()));
    // Only the underline changes; the theme's sheet keeps the rest of the field's look.
    field->setStyleSheet(wrong ? QStringLiteral("RiIconEdit { border-bottom: 2px solid %1; }").arg(warningColour())
                               : QString());
}

void EinstellungenEnterprisePage::onFieldEdited()
{
    setEdited(true);
    if (sender() == m_hostField)
        markField(m_hostField, m_hostHint, false);
    else if (sender() == m_portField)
        markField(m_portField, m_portHint, false);
}

void EinstellungenEnterprisePage::onSaveButtonClicked()
{
    Profile* current = currentProfile();
    if (!current)
        return;
    // The validator lets short or empty text through while typing; only a whole port
    // and a server name are worth storing and logging in to.
    const QString host = m_hostField->text().trimmed();
    const bool hostWrong = host.isEmpty();
    const bool portWrong = !m_portField->hasAcceptableInput();
    markField(m_hostField, m_hostHint, hostWrong);
    markField(m_portField, m_portHint, portWrong);
    if (hostWrong || portWrong)
        return;

    current->host = host;
    current->port = m_portField->text().toInt();
    m_hostField->setText(host);
    setEdited(false);
    if (Sercom* sercom = context().sercom()) {
        QCoreApplication::postEvent(sercom, new EventLogin(current->host, current->port));
        QCoreApplication::postEvent(sercom, new QEvent(eventType(EventTypes::Refresh)));
    }
    context().navigate(ACTION_HOME);
    profileStore()->save();
}
