#include "pages/einstellungensystem.h"

#include "widgets/rianimstackedlayout.h"

#include <QEvent>

EinstellungenSystem::EinstellungenSystem(QWidget* mainWindow)
    : AbstractPage(mainWindow)
{ }

EinstellungenSystem::~EinstellungenSystem() = default;

int EinstellungenSystem::addTab(QWidget*, const QString&, const QString&, const QString&)
{
    return -1;
}

void EinstellungenSystem::onPageBarToolButtonClicked(bool) { }

void EinstellungenSystem::onGPSsekundenUpdate(int) { }

void EinstellungenSystem::onGPSAbstandUpdate(int) { }

void EinstellungenSystem::onGPSEnabled(bool) { }

bool EinstellungenSystem::event(QEvent* event)
{
    return AbstractPage::event(event);
}
