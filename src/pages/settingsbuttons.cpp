/*
 * Creates the two buttons and places them in one grid row, cancel in column 0 and save in column
 * 1; their clicks stay unconnected unless the template overload in the header is used.
 */
#include "pages/settingsbuttons.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"

#include <QGridLayout>

SettingsButtons addSettingsButtons(QWidget* page, QGridLayout* grid, int row, const QString& objectPrefix)
{
    SettingsButtons buttons;
    buttons.cancel = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 3, 0, 1, page);
    buttons.cancel->setObjectName(objectPrefix + QStringLiteral("CancelButton"));
    buttons.save = new RiColoredButton(ptxFirst(kPtxSaveCancel), 5, 2, 1, page);
    buttons.save->setObjectName(objectPrefix + QStringLiteral("SaveButton"));
    grid->addWidget(buttons.cancel, row, 0);
    grid->addWidget(buttons.save, row, 1);
    return buttons;
}
