#pragma once

#include "dms.h"

// The family without requests of its own.
class DMSB : public DMS
{
    Q_OBJECT

public:
    explicit DMSB(Sercom* sercom);
    ~DMSB() override;

    int dmshSendAndReceive(QString& request, QString& error) override;
    int dmshRead(QString& request, QString error) override;
};
