/*
 * Sets an object name that style sheets can select and hands events and painting unchanged to
 * QInputDialog.
 */
#include "widgets/riinputdialog.h"

RiInputDialog::RiInputDialog(QWidget* parent, Qt::WindowFlags flags)
    : QInputDialog(parent, flags)
{
    setObjectName(QStringLiteral("RiInputDialog"));
}

RiInputDialog::~RiInputDialog() = default;

bool RiInputDialog::event(QEvent* e)
{
    return QInputDialog::event(e);
}

void RiInputDialog::paintEvent(QPaintEvent* e)
{
    QInputDialog::paintEvent(e);
}
