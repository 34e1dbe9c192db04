#include "pages/einstellungensystem.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "pages/einstellungentabdesktop.h"
#include "pages/einstellungentabfarben.h"
#include "pages/einstellungentabsettings.h"
#include "platform/riplatform.h"
#include "ui/appcontext.h"
#include "widgets/rianimstackedlayout.h"

#include <QEvent>
#include <QFrame>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

EinstellungenSystem::EinstellungenSystem(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("systemSettingsPage"));
    m_stack = new RiAnimStackedLayout;

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("systemToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_toolBar->setProperty("NavigationBar", true);
    m_toolBar->setProperty("BorderRadius", true);

    auto* generalPage = new QWidget(this);
    generalPage->setObjectName(QStringLiteral("systemGeneralPage"));
    auto* generalLayout = new QVBoxLayout;
    generalLayout->setContentsMargins(0, 0, 0, 0);
    m_settingsTab = new EinstellungenTabSettings(context, generalPage);
    generalLayout->addWidget(m_settingsTab);
    auto* filler = new QFrame(generalPage);
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    generalLayout->addWidget(filler);
    generalPage->setLayout(generalLayout);

    m_farbenTab = new EinstellungenTabFarben(this);

    auto* layout = new QVBoxLayout;
    layout->addLayout(m_stack, 999);
    layout->addWidget(m_toolBar);
    setLayout(layout);

    // The shown tab's button is the checked one, however the tab came to be shown.
    connect(m_stack, &QStackedLayout::currentChanged, this, [this](int index) {
        for (QToolButton* button : qAsConst(m_toolButtons)) {
            if (button->property("actionID").toInt() == index)
                button->setChecked(true);
        }
    });

    addTab(generalPage, QStringLiteral("ic_settings"), ptxFirst(kPtxMenuSettings), ptxSecond(kPtxMenuSettings, true));
    addTab(m_farbenTab, QStringLiteral("ic_sort"), ptxFirst(kPtxColoursMove), ptxSecond(kPtxColourModels, true));
    addTab(new EinstellungenTabDesktop(context, this),
           QStringLiteral("ic_today"),
           xtxFirst(kXtxDesktopTab),
           xtxSecond(kXtxDesktopTab));
}

EinstellungenSystem::~EinstellungenSystem() = default;

int EinstellungenSystem::addTab(QWidget* tab, const QString& iconName, const QString& text, const QString& toolTip)
{
    if (!tab)
        return -1;
    const int index = m_stack->addWidget(tab);
    auto* button = new QToolButton(m_toolBar);
    button->setObjectName(QStringLiteral("systemTabButton%1").arg(index));
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAccessibleName(text);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setProperty("iconName", iconName);
    button->setIcon(QIcon(RiPlatform::iconPath(iconName)));
    button->setProperty("actionID", index);
    // Checked while its tab is shown: a screen reader says which one that is.
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setChecked(index == m_stack->currentIndex());
    m_toolBar->addWidget(button);
    connect(button, &QToolButton::clicked, this, &EinstellungenSystem::onPageBarToolButtonClicked);
    m_toolButtons.append(button);
    // The tabs' controls come before the bar below them, also for a tab made after the
    // bar: its controls are the last of the tab's run in the focus chain.
    QWidget* previous = tab;
    for (QWidget* w = tab->nextInFocusChain(); w != tab && tab->isAncestorOf(w); w = w->nextInFocusChain())
        previous = w;
    for (QToolButton* toolButton : qAsConst(m_toolButtons)) {
        setTabOrder(previous, toolButton);
        previous = toolButton;
    }
    return index;
}

void EinstellungenSystem::onPageBarToolButtonClicked(bool)
{
    QObject* button = sender();
    if (!button)
        return;
    bool ok = false;
    const int index = button->property("actionID").toInt(&ok);
    // The limit is the current number of tabs, so it grows with addTab(). A missing property gives
    // ok false and is rejected here instead of counting as index 0.
    if (!ok || index < 0 || index >= m_stack->count())
        return;
    m_stack->setCurrentIndex(index, RiAnimStackedLayout::FROM_BOTTOM);
}

void EinstellungenSystem::onGPSsekundenUpdate(int msec)
{
    if (context().platform())
        context().platform()->setGpsInterval(msec);
}

void EinstellungenSystem::onGPSAbstandUpdate(int abstand)
{
    if (context().platform())
        context().platform()->setGpsDistance(abstand);
}

void EinstellungenSystem::onGPSEnabled(bool enabled)
{
    if (context().platform())
        context().platform()->setGpsEnabled(enabled);
}

bool EinstellungenSystem::event(QEvent* event)
{
    if (event->type() == QEvent::Show)
        update();
    // A theme change applies a new style sheet; the icons follow its set.
    else if (event->type() == QEvent::StyleChange)
        loadIcons();
    return AbstractPage::event(event);
}

void EinstellungenSystem::loadIcons()
{
    for (QToolButton* button : qAsConst(m_toolButtons))
        button->setIcon(QIcon(RiPlatform::iconPath(button->property("iconName").toString())));
}
