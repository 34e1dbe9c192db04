#include "pages/qrcodepage.h"
#include "core/catalogids.h"

#include "core/textcatalog.h"

QRCodePage::QRCodePage(QWidget* mainWindow)
    : StandInPage(mainWindow, ptxFirst(kPtxMenuBusinessCard))
{
    setObjectName(QStringLiteral("QRCodePage"));
}

QRCodePage::~QRCodePage() = default;

void QRCodePage::setBusinessCard(const QStringList& fields)
{
    m_fields = fields;
}
