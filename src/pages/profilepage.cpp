#include "pages/profilepage.h"

#include "core/appevents.h"
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/profiledata.h"
#include "platform/riplatform.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricoloredbutton.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace {

// The empty path for an unknown kind is a signal to fillList(), which leaves such a profile out of
// the list.
QString kindIconPath(qint32 kind)
{
    switch (kind) {
    case Profile::KindPrivate:
        return QStringLiteral(":profileFree.png");
    case Profile::KindCompany:
        return QStringLiteral(":profileBusiness.png");
    case Profile::KindEnterprise:
        return QStringLiteral(":profileEnterprise.png");
    default:
        return QString();
    }
}

// Compares addresses without reading through the pointer, since the profile may have been deleted
// by the time of the call.
int storeIndexOf(const ProfileData& store, const Profile* profile)
{
    for (int i = 0; i < store.count(); ++i)
        if (store.at(i) == profile)
            return i;
    return -1;
}

} // namespace

ProfilePage::ProfilePage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("profilePage"));
    m_store = context.profileData();

    auto* layout = new QVBoxLayout;

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("profileList"));
    m_list->setIconSize(QSize(48, 48));
    m_list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_list->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // A long name wraps within the window instead of scrolling sideways.
    m_list->setWordWrap(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont listFont = m_list->font();
    listFont.setPixelSize(16);
    listFont.setWeight(QFont::Bold);
    m_list->setFont(listFont);
    m_list->setAccessibleName(ptxFirst(kPtxProfileServerSettings));
    connect(m_list, &QListWidget::currentRowChanged, this, &ProfilePage::onCurrentRowChanged);
    layout->addWidget(m_list);

    m_nameCaption = new QLabel(ptxFirst(kPtxProfileName), this);
    layout->addWidget(m_nameCaption);
    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("profileNameField"));
    m_nameCaption->setBuddy(m_nameField);
    m_nameField->setAccessibleName(m_nameCaption->text());
    connect(m_nameField, &QLineEdit::textEdited, this, &ProfilePage::markEdited);
    layout->addWidget(m_nameField);

    // Children of the page alike, so they exclude each other.
    m_freeRadio = new QRadioButton(ptxFirst(kPtxPrivateUser), this);
    m_freeRadio->setObjectName(QStringLiteral("profileFreeRadio"));
    m_smallRadio = new QRadioButton(ptxFirst(kPtxCompanySeveralEmployees), this);
    m_smallRadio->setObjectName(QStringLiteral("profileSmallRadio"));
    m_enterpriseRadio = new QRadioButton(ptxFirst(kPtxCompanyOwnServer), this);
    m_enterpriseRadio->setObjectName(QStringLiteral("profileEnterpriseRadio"));
    for (QRadioButton* radio : {m_freeRadio, m_smallRadio, m_enterpriseRadio}) {
        connect(radio, &QRadioButton::clicked, this, &ProfilePage::markEdited);
        layout->addWidget(radio);
    }
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    m_deleteButton = new RiColoredButton(ptxSecond(kPtxCreateDelete, true), 2, 0, 1, this);
    m_deleteButton->setObjectName(QStringLiteral("profileDeleteButton"));
    m_newButton = new RiColoredButton(ptxFirst(kPtxCreateDelete), 4, 2, 1, this);
    m_newButton->setObjectName(QStringLiteral("profileNewButton"));
    m_saveButton = new RiColoredButton(ptxFirst(kPtxSaveCancel), 5, 2, 1, this);
    m_saveButton->setObjectName(QStringLiteral("profileSaveButton"));
    connect(m_deleteButton, &QPushButton::clicked, this, &ProfilePage::onDeleteButtonClicked);
    connect(m_newButton, &QPushButton::clicked, this, &ProfilePage::onNewButtonClicked);
    connect(m_saveButton, &QPushButton::clicked, this, &ProfilePage::onSaveButtonClicked);
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_newButton);
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);
    setLayout(layout);

    setTabOrder(m_list, m_nameField);
    setTabOrder(m_nameField, m_freeRadio);
    setTabOrder(m_freeRadio, m_smallRadio);
    setTabOrder(m_smallRadio, m_enterpriseRadio);
    setTabOrder(m_enterpriseRadio, m_deleteButton);
    setTabOrder(m_deleteButton, m_newButton);
    setTabOrder(m_newButton, m_saveButton);

    ensureCurrent();
    fillList();
}

ProfilePage::~ProfilePage() = default;

bool ProfilePage::event(QEvent* event)
{
    // Activation comes back after every dialog and window switch: it must not replace
    // what the user is typing.
    const QEvent::Type type = event->type();
    // Show refills in any case and drops unsaved input. Activation refills when nothing was edited
    // and no delete is in progress: a half-typed name survives a switch to another window and
    // back.
    if (type == QEvent::Show || (type == QEvent::WindowActivate && !m_edited && !m_busy)) {
        ensureCurrent();
        fillList();
    }
    return AbstractPage::event(event);
}

void ProfilePage::ensureCurrent()
{
    if (!m_store || m_store->current())
        return;
    if (m_store->count() == 0)
        m_store->append(new Profile());
    else
        m_store->setCurrentIndex(0);
}

void ProfilePage::fillList()
{
    if (!m_store)
        return;
    m_filling = true;
    m_list->clear();
    for (int i = 0; i < m_store->count(); ++i) {
        const Profile* profile = m_store->at(i);
        const QString icon = kindIconPath(profile->kind);
        if (icon.isEmpty())
            continue;
        // One icon per kind for the page's life: every new icon puts its scaled pixmaps
        // into the application's pixmap cache under a key of its own, so a new one per
        // visit filled that cache by some 25 KB a visit.
        auto found = m_kindIcons.find(profile->kind);
        if (found == m_kindIcons.end())
            found = m_kindIcons.insert(profile->kind, QIcon(icon));
        auto* item = new QListWidgetItem(found.value(), profile->name, m_list);
        item->setData(Qt::UserRole, i);
    }
    // No row until the user chooses one: without this, the list would make its first row
    // current by itself when it gets the keyboard focus, and that would count as a choice.
    m_list->setCurrentIndex(QModelIndex());
    if (!m_store->current()) {
        if (m_store->count() > 0)
            m_store->setCurrentIndex(0);
        else
            m_store->append(new Profile());
    }
    // Fields that stayed from another profile would be saved into this one.
    if (const Profile* current = m_store->current())
        showProfile(*current);
    m_filling = false;
    m_edited = false;
}

void ProfilePage::showProfile(const Profile& profile)
{
    m_nameField->setText(profile.name);
    // The start of a long name says more than its end.
    m_nameField->setCursorPosition(0);
    switch (profile.kind) {
    case Profile::KindPrivate:
        m_freeRadio->setChecked(true);
        break;
    case Profile::KindCompany:
        m_smallRadio->setChecked(true);
        break;
    case Profile::KindEnterprise:
        m_enterpriseRadio->setChecked(true);
        break;
    default:
        break;
    }
}

int ProfilePage::storeIndexOfRow(int row) const
{
    const QListWidgetItem* item = row >= 0 ? m_list->item(row) : nullptr;
    if (!item || !m_store)
        return -1;
    const int index = item->data(Qt::UserRole).toInt();
    // The index dates from the last fill and the store may have changed since, so it is tested
    // against the store before use.
    return m_store->at(index) ? index : -1;
}

void ProfilePage::onCurrentRowChanged(int currentRow)
{
    const int index = storeIndexOfRow(currentRow);
    // Row -1, reported when the list is emptied, ends here and leaves the fields as they are.
    if (index < 0)
        return;
    showProfile(*m_store->at(index));
    // Choosing a row counts as an edit, because a refill on window activation would lose the
    // choice.
    if (!m_filling)
        markEdited();
}

void ProfilePage::markEdited()
{
    m_edited = true;
}

int ProfilePage::chooseStoreIndex()
{
    // Without a current row, a single listed profile is taken as meant. With two or more the user
    // is told and -1 comes back; with an empty list row 0 has no item, which gives -1 too.
    int row = m_list->currentRow();
    if (row < 0) {
        if (m_list->count() > 1) {
            showMessage(ptxSecond(kPtxNoProfileSetUp, true));
            return -1;
        }
        row = 0;
    }
    return storeIndexOfRow(row);
}

qint32 ProfilePage::chosenKind(qint32 previous) const
{
    if (m_freeRadio->isChecked())
        return Profile::KindPrivate;
    if (m_smallRadio->isChecked())
        return Profile::KindCompany;
    if (m_enterpriseRadio->isChecked())
        return Profile::KindEnterprise;
    // With no radio button checked the profile keeps its kind; for a new profile that is the
    // default of Profile.
    return previous;
}

void ProfilePage::onSaveButtonClicked()
{
    if (m_busy || !m_store)
        return;
    // A profile without a name is not stored: it and its server would vanish with the
    // next save, and the stored index would point at another profile.
    if (m_nameField->text().isEmpty()) {
        showMessage(ptxFirst(kPtxNameEmpty));
        return;
    }
    const int index = chooseStoreIndex();
    // The -1 of a failed choice is passed on as it is: this handler and the delete handler rely on
    // at() returning null for it.
    Profile* profile = m_store->at(index);
    if (!profile)
        return;
    profile->name = m_nameField->text();
    profile->kind = chosenKind(profile->kind);
    m_store->setCurrentIndex(index);
    // The event is queued, so the page switch is handled after control returns to the event loop.
    // Qt takes ownership of the event object.
    QCoreApplication::postEvent(mainWindow(), new EventSwitchToPage(ACTION_SERVER_SETTINGS));
    m_store->save();
    fillList();
}

void ProfilePage::onNewButtonClicked()
{
    if (m_busy || !m_store)
        return;
    if (m_nameField->text().isEmpty()) {
        showMessage(ptxFirst(kPtxNameEmpty));
        return;
    }
    // The entered name goes to an additional profile and the selected one stays unchanged. Unlike
    // onSaveButtonClicked(), this handler does not call save() itself.
    auto* profile = new Profile();
    profile->name = m_nameField->text();
    profile->kind = chosenKind(profile->kind);
    m_store->append(profile);
    fillList();
}

void ProfilePage::onDeleteButtonClicked()
{
    if (m_busy || !m_store)
        return;
    const QScopedValueRollback<bool> busy(m_busy, true);
    const int index = chooseStoreIndex();
    const Profile* chosen = m_store->at(index);
    if (!chosen)
        return;
    RiPlatform* platform = context().platform();
    if (!platform
        || !platform->askQuestion(
            m_deleteButton->text() + QLatin1Char('?'), QStringLiteral("Ok"), QStringLiteral("Abbruch")))
        return;
    // Looked up again: the question ran the event loop.
    const int position = storeIndexOf(*m_store, chosen);
    if (position < 0)
        return;
    if (chosen == m_store->current()) {
        if (m_store->count() <= 1)
            m_store->append(new Profile());
        m_store->setCurrentIndex(0);
    }
    m_store->removeAt(position);
    // Stored at once, or a run that ends abnormally brings the profile back.
    m_store->save();
    fillList();
}

void ProfilePage::showMessage(const QString& text)
{
    if (context().platform())
        context().platform()->showMessage(text, 1);
}
