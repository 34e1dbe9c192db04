#pragma once

#include "dms.h"

// Switches that the server controls: both operations run the two-step switch exchange.
class DMSM : public DMS
{
    Q_OBJECT

public:
    explicit DMSM(Sercom* sercom);
    ~DMSM() override;

    int dmshSendAndReceive(QString& request, QString& error) override;
    int dmshRead(QString& request, QString error) override;
};
