#pragma once

#include "widgets/ricoloredbutton.h"

#include <QString>

class QGridLayout;
class QWidget;

struct SettingsButtons
{
    RiColoredButton* cancel = nullptr;
    RiColoredButton* save = nullptr;
};

// The cancel and save pair at the foot of a server settings page, side by side in row of
// grid, named objectPrefix + "CancelButton" and objectPrefix + "SaveButton".
SettingsButtons addSettingsButtons(QWidget* page, QGridLayout* grid, int row, const QString& objectPrefix);

// The same, with a click on each going to page's slot.
template <class Page>
SettingsButtons addSettingsButtons(Page* page,
                                   QGridLayout* grid,
                                   int row,
                                   const QString& objectPrefix,
                                   void (Page::*onCancel)(),
                                   void (Page::*onSave)())
{
    const SettingsButtons buttons = addSettingsButtons(static_cast<QWidget*>(page), grid, row, objectPrefix);
    QObject::connect(buttons.cancel, &QPushButton::clicked, page, onCancel);
    QObject::connect(buttons.save, &QPushButton::clicked, page, onSave);
    return buttons;
}
