#pragma once

#include "pages/standinpage.h"

#include <QStringList>

// Stack index 11. Until the code itself is drawn it keeps the business card fields the
// main window hands over: name, mobile, two office phones, e-mail, department.
class QRCodePage : public StandInPage
{
    Q_OBJECT

public:
    explicit QRCodePage(QWidget* mainWindow);
    ~QRCodePage() override;

    void setBusinessCard(const QStringList& fields);
    QStringList businessCard() const { return m_fields; }

private:
    QStringList m_fields;
};
