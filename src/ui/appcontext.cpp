#include "ui/appcontext.h"

#include "core/appevents.h"

#include <QCoreApplication>
#include <QWidget>

AppContext::~AppContext() = default;

void AppContext::navigate(ActionId action) const
{
    if (QWidget* target = window())
        QCoreApplication::postEvent(target, new EventSwitchToPage(action));
}
