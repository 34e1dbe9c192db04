#include "pages/einstellungenfreepage.h"

#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/profiledata.h"
#include "pages/einstellungentabumzug.h"
#include "pages/einstellungentabzeitarten.h"
#include "pages/profilepage.h"
#include "server/sercom.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>

EinstellungenFreePage::EinstellungenFreePage(AppContext& context, ProfilePage* profilePage)
    : ProfileSettingsPage(context, profilePage)
{
    setObjectName(QStringLiteral("freeSettingsPage"));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(15, 0, 15, 0);
    grid->setSpacing(10);

    m_nameLabel = new QLabel(ptxFirst(kPtxEvaluationNameCompanies), this);
    grid->addWidget(m_nameLabel, 0, 0, 1, 2);
    m_nameField = new RiIconEdit(this);
    m_nameField->setObjectName(QStringLiteral("freeOwnName"));
    m_nameLabel->setBuddy(m_nameField);
    m_nameField->setAccessibleName(m_nameLabel->text());
    connect(m_nameField, &QLineEdit::textEdited, this, [this]() { setEdited(true); });
    grid->addWidget(m_nameField, 1, 0, 1, 2);

    m_timeTypesTab = new EinstellungenTabZeitarten(this);
    connect(m_timeTypesTab, &EinstellungenTabZeitarten::edited, this, [this]() { setEdited(true); });
    grid->addWidget(m_timeTypesTab, 2, 0, 1, 2);
    m_moveTab = new EinstellungenTabUmzug(this);
    grid->addWidget(m_moveTab, 3, 0, 1, 2);

    auto* filler = new QFrame(this);
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addWidget(filler, 4, 0, 1, 2);

    addCancelSave(grid, 5, QStringLiteral("free"));
    setLayout(grid);

    setTabOrder(m_nameField, m_timeTypesTab->nameField());
    setTabOrder(m_timeTypesTab->saveButton(), m_moveTab->oldCardField());
    setTabOrder(m_moveTab->reRegisterButton(), cancelButton());
    setTabOrder(cancelButton(), saveButton());
}

EinstellungenFreePage::~EinstellungenFreePage() = default;

void EinstellungenFreePage::fill()
{
    const Profile* current = currentProfile();
    m_nameField->setText(current ? current->ownName : QString());
    m_timeTypesTab->setTimeTypes(current ? current->timeTypes : QStringList());
    setEdited(false);
}

void EinstellungenFreePage::onSaveButtonClicked()
{
    Profile* current = currentProfile();
    if (!current)
        return;
    current->ownName = m_nameField->text();
    current->timeTypes = m_timeTypesTab->timeTypes();
    setEdited(false);
    // Stored at once: a run that ends abnormally keeps what the user saved.
    profileStore()->save();

    Sercom* sercom = context().sercom();
    // A private profile has no server field of its own; one that never got a server
    // name has nothing to log in to, and a login to an empty name only ends in an error.
    if (sercom && !current->host.trimmed().isEmpty()) {
        QCoreApplication::postEvent(sercom, new EventLogin(current->host, current->port & 0xFFFF));
        QCoreApplication::postEvent(sercom, new QEvent(eventType(EventTypes::Refresh)));
    } else if (sercom) {
        logLine(QStringLiteral("Anmeldung übersprungen: kein Servername im Profil"), 'D');
    }
    context().navigate(ACTION_HOME);
}
